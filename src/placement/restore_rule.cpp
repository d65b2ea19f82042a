#include "placement/restore_rule.h"

#include <array>
#include <cstdint>

namespace sv::placement {
namespace {

bool on_monitor(std::int64_t x, std::int64_t y, const MonitorArea& monitor) {
  return monitor.x <= x && x < std::int64_t{monitor.x} + monitor.width && monitor.y <= y &&
         y < std::int64_t{monitor.y} + monitor.height;
}

}  // namespace

std::optional<Point> restore_target(const PlacementRecord& record,
                                    std::span<const MonitorArea> monitors) {
  if (record.is_default()) return std::nullopt;
  // Wide enough that a corner far off to the right or bottom never wraps around.
  const std::int64_t left = record.x, top = record.y;
  const std::int64_t right = left + record.width, bottom = top + record.height;
  const std::array<std::pair<std::int64_t, std::int64_t>, 4> corners{
      {{left, top}, {right, top}, {left, bottom}, {right, bottom}}};
  for (const auto& monitor : monitors) {
    for (const auto& [cx, cy] : corners) {
      if (on_monitor(cx, cy, monitor)) {
        return record.maximized ? Point{record.prev_x, record.prev_y} : Point{record.x, record.y};
      }
    }
  }
  return std::nullopt;
}

}  // namespace sv::placement
