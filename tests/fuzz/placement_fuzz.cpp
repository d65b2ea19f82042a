// Fuzz target: the placement file, which anything running as the user can rewrite. It reads as
// records or fails, writing what was read and reading it back changes nothing, and any record
// finds its place (or none) on the monitors.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "placement/placement_record.h"
#include "placement/restore_rule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sv::placement;
  auto read = parse_placements(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read.ok()) return 0;
  const Placements& placements = *read;
  std::string written = serialize_placements(placements);
  auto reread = parse_placements(written);
  if (!reread.ok() || reread->records().size() != placements.records().size()) __builtin_trap();
  if (serialize_placements(*reread) != written) __builtin_trap();

  static constexpr std::array<MonitorArea, 3> kMonitors{
      {{0, 0, 1920, 1080}, {1920, -200, 2560, 1440}, {-2147483647 - 1, -2147483647 - 1, 100, 100}}};
  for (const auto& [label, record] : placements.records()) {
    auto target = restore_target(record, kMonitors);
    if (target && record.is_default()) __builtin_trap();
  }
  return 0;
}
