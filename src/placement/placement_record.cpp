#include "placement/placement_record.h"

#include <limits>
#include <optional>

namespace sv::placement {
namespace {

using Json = nlohmann::ordered_json;

// The reader builds nested values without recursion, but writing them back recurses: a file
// nested deeper than any record needs is treated as malformed.
constexpr int kMaxDepth = 32;

bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return false;
    }
    if (c == '}' || c == ']') --depth;
  }
  return true;
}

template <class Int>
bool read_int(const Json& value, Int& out) {
  if (!value.is_number_integer()) return false;
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(v);
    return true;
  }
  auto v = value.get<std::int64_t>();
  if (v < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
    return false;
  }
  out = static_cast<Int>(v);
  return true;
}

bool read_bool(const Json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

std::optional<PlacementRecord> read_record(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  PlacementRecord record;
  for (const auto& [name, member] : value.items()) {
    bool ok = true;
    if (name == "width") {
      ok = read_int(member, record.width);
    } else if (name == "height") {
      ok = read_int(member, record.height);
    } else if (name == "x") {
      ok = read_int(member, record.x);
    } else if (name == "y") {
      ok = read_int(member, record.y);
    } else if (name == "prev_x") {
      ok = read_int(member, record.prev_x);
    } else if (name == "prev_y") {
      ok = read_int(member, record.prev_y);
    } else if (name == "maximized") {
      ok = read_bool(member, record.maximized);
    } else if (name == "visible") {
      ok = read_bool(member, record.visible);
    } else if (name == "decorated") {
      ok = read_bool(member, record.decorated);
    } else if (name == "fullscreen") {
      ok = read_bool(member, record.fullscreen);
    } else {
      record.unknown[name] = member;
    }
    if (!ok) return std::nullopt;
  }
  return record;
}

}  // namespace

bool PlacementRecord::is_default() const {
  return width == 0 && height == 0 && x == 0 && y == 0 && prev_x == 0 && prev_y == 0 &&
         !maximized && visible && decorated && !fullscreen;
}

PlacementRecord* Placements::find(std::string_view label) {
  for (auto& [name, record] : records_) {
    if (name == label) return &record;
  }
  return nullptr;
}

const PlacementRecord* Placements::find(std::string_view label) const {
  return const_cast<Placements*>(this)->find(label);
}

void Placements::set(std::string_view label, PlacementRecord record) {
  if (auto* existing = find(label)) {
    *existing = std::move(record);
  } else {
    records_.emplace_back(std::string(label), std::move(record));
  }
}

Placements parse_placements(std::string_view text) {
  if (!nesting_within_limit(text)) return {};
  Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return {};
  Placements placements;
  for (const auto& [label, value] : document.items()) {
    auto record = read_record(value);
    if (!record) return {};
    placements.set(label, std::move(*record));
  }
  return placements;
}

std::string serialize_placements(const Placements& placements) {
  Json document = Json::object();
  for (const auto& [label, record] : placements.records()) {
    Json value = {{"width", record.width},
                  {"height", record.height},
                  {"x", record.x},
                  {"y", record.y},
                  {"prev_x", record.prev_x},
                  {"prev_y", record.prev_y},
                  {"maximized", record.maximized},
                  {"visible", record.visible},
                  {"decorated", record.decorated},
                  {"fullscreen", record.fullscreen}};
    for (const auto& [name, member] : record.unknown.items()) value[name] = member;
    document[label] = std::move(value);
  }
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace sv::placement
