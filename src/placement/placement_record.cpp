/*
 * Turns the placement file's JSON text into records by window label, and back. Parsing hands the
 * value under each label to `read_record`, and one bad record fails the whole text, so a caller
 * gets the complete file or an error. Members with unfamiliar names travel in `unknown` and are
 * written out again after the known ones. Records sit in a plain vector searched from the front,
 * which keeps the file's order.
 */
#include "placement/placement_record.h"

#include <limits>
#include <optional>

#include "common/bounded_json.h"

namespace sv::placement {
namespace {

using Json = nlohmann::ordered_json;

// A few records of a few members each; far more than any placement file needs.
constexpr std::size_t kMaxFileBytes = 1u << 20;

// Casts both limits of `Int` to 64-bit signed, so its whole range has to fit there: 32-bit types
// do, while the maximum of uint64_t would become -1.
template <class Int>
bool read_int(const Json& value, Int& out) {
  // 800.0 is a float to the JSON library and is refused here, not rounded.
  if (!value.is_number_integer()) return false;
  // The parser stores numbers without a minus sign as unsigned, so they are compared unsigned;
  // read as int64_t, the largest would turn negative. 3000000000 passes for `width` but not for
  // `x`, which ends at 2147483647.
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(v);
    return true;
  }
  auto v = value.get<std::int64_t>();
  // Numbers written with a minus sign arrive here: -5 is fine for `x`, but lies below the minimum
  // of 0 for `width`.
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
      // Names are distinct within an object as read, so no search for an earlier one is needed.
      record.unknown.get_ref<Json::object_t&>().emplace_back(name, member);
    }
    // A known member with a bad value rejects the record instead of falling back to its default;
    // only absent members do that.
    if (!ok) return std::nullopt;
  }
  return record;
}

}  // namespace

// `unknown` is not considered, so a record holding nothing but unfamiliar members still counts as
// default.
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
  // The other overload only searches, so casting const away modifies nothing, and the result is
  // const again on return.
  return const_cast<Placements*>(this)->find(label);
}

void Placements::set(std::string_view label, PlacementRecord record) {
  if (auto* existing = find(label)) {
    *existing = std::move(record);
  } else {
    // Growing the vector may move every record, so pointers obtained from `find` earlier must not
    // be used after this.
    records_.emplace_back(std::string(label), std::move(record));
  }
}

Result<Placements> parse_placements(std::string_view text) {
  auto document = read_json(text, {.source = "the placement file", .max_bytes = kMaxFileBytes});
  if (!document) return document.error();
  if (!document->is_object()) return Fail("the placement file is not a JSON object");
  Placements placements;
  for (const auto& [label, value] : document->items()) {
    auto record = read_record(value);
    if (!record) return Fail("the placement file's record `" + label + "` is malformed");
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
    // Unknown names never repeat a known one (reading sorted those out) or one another.
    for (const auto& [name, member] : record.unknown.items()) {
      value.get_ref<Json::object_t&>().emplace_back(name, member);
    }
    document[label] = std::move(value);
  }
  // Invalid UTF-8 in a string is written as the replacement character; the library's default
  // handler would throw instead.
  return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace sv::placement
