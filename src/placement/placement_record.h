// The window placement file: window labels mapped to where each window was left.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace sv::placement {

// Physical pixels, desktop coordinates.
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// One window's record. Only the position is tracked; the other members are carried through as
// read. Members this program does not know are kept, in their order, after the known ones.
struct PlacementRecord {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  nlohmann::ordered_json unknown = nlohmann::ordered_json::object();

  // Equal to a record made from nothing; such a record counts as none when restoring.
  bool is_default() const;
};

// Records by window label, in the order of the file.
class Placements {
 public:
  PlacementRecord* find(std::string_view label);
  const PlacementRecord* find(std::string_view label) const;
  // Replaces the label's record, or appends one.
  void set(std::string_view label, PlacementRecord record);
  bool empty() const { return records_.empty(); }
  const std::vector<std::pair<std::string, PlacementRecord>>& records() const { return records_; }

 private:
  std::vector<std::pair<std::string, PlacementRecord>> records_;
};

// Text that is not a JSON object of placement records (wrong types, numbers out of range, beyond
// the bounds of outside JSON) fails with the reason. Missing members take their default values.
Result<Placements> parse_placements(std::string_view text);

// Indented JSON, two spaces per level, records' members in the fixed order.
std::string serialize_placements(const Placements& placements);

}  // namespace sv::placement
