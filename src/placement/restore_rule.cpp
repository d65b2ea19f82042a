/*
 * Plain geometry on monitor areas and window corners; the results depend on the arguments alone.
 * Edges are summed in 64 bits, so places near the 32-bit limits do not wrap around.
 */
#include "placement/restore_rule.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace sv::placement {
namespace {

// The right and bottom edges are exclusive: a monitor at 0 with width 1920 holds x from 0 to 1919,
// and 1920 belongs to a neighbour starting there.
bool on_monitor(std::int64_t x, std::int64_t y, const MonitorArea& monitor) {
  return monitor.x <= x && x < std::int64_t{monitor.x} + monitor.width && monitor.y <= y &&
         y < std::int64_t{monitor.y} + monitor.height;
}

// How far (x, y) lies outside the monitor, squared; 0 on it. In double: the square of a distance
// across the whole 32-bit plane does not fit 64 bits.
double distance_squared(std::int64_t x, std::int64_t y, const MonitorArea& monitor) {
  const std::int64_t right = std::int64_t{monitor.x} + monitor.width - 1;
  const std::int64_t bottom = std::int64_t{monitor.y} + monitor.height - 1;
  // Measured to the last pixel inside, in line with `on_monitor`: for x = 1925 on a monitor
  // spanning 0 to 1919, dx is 6.
  const std::int64_t dx = x < monitor.x ? monitor.x - x : (x > right ? x - right : 0);
  const std::int64_t dy = y < monitor.y ? monitor.y - y : (y > bottom ? y - bottom : 0);
  return static_cast<double>(dx) * static_cast<double>(dx) +
         static_cast<double>(dy) * static_cast<double>(dy);
}

}  // namespace

std::optional<std::size_t> monitor_for(Point outer, std::span<const MonitorArea> monitors) {
  std::optional<std::size_t> nearest;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const double distance = distance_squared(outer.x, outer.y, monitors[i]);
    // The strict comparison lets the earlier monitor win a tie; a monitor holding the corner has
    // distance 0, which nothing later can beat.
    if (distance < best) {
      best = distance;
      nearest = i;
    }
  }
  return nearest;
}

Point kept_whole_on(Point outer, Extent size, const MonitorArea& monitor) {
  const auto keep = [](std::int32_t at, int length, int start, int span) {
    // A 400-wide window at 1800 on a 1920-wide monitor starting at 0 gets last = 1520 and moves
    // there. With a width of 2500 the outer max makes last equal to start, which pins the window
    // to the monitor's edge and keeps the bounds in the order std::clamp requires.
    const std::int64_t last = std::int64_t{start} + std::max(0, span - std::max(0, length));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(at, start, last));
  };
  return {keep(outer.x, size.width, monitor.x, monitor.width),
          keep(outer.y, size.height, monitor.y, monitor.height)};
}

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
        // The corners come from `x` and `y` in both cases; `maximized` only changes which point is
        // returned.
        return record.maximized ? Point{record.prev_x, record.prev_y} : Point{record.x, record.y};
      }
    }
  }
  return std::nullopt;
}

}  // namespace sv::placement
