// Fuzz target: the bounded reader every outside JSON goes through. Its first two bytes set the
// depth and member bounds; the rest is the text. What it takes is what the library's own reader
// takes (the same value, a repeated name keeping its first place and last value) and stays within
// the bounds; what it refuses for its syntax the library refuses too; writing out what it read and
// reading that again gives the same value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounded_json.h"

namespace {

using Json = nlohmann::ordered_json;

// Depth and widest object, walked without recursion: the value is only known to be bounded once
// this has said so.
bool within(const Json& root, int max_depth, std::size_t max_members) {
  std::vector<std::pair<const Json*, int>> open{{&root, 1}};
  while (!open.empty()) {
    auto [value, depth] = open.back();
    open.pop_back();
    if (!value->is_structured()) continue;
    if (depth > max_depth) return false;
    if (value->is_object() && value->size() > max_members) return false;
    for (const auto& child : *value) open.emplace_back(&child, depth + 1);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const sv::JsonBounds bounds{.source = "the input",
                              .max_bytes = 1u << 20,
                              .max_depth = data[0] % 80 + 1,
                              .max_members = std::size_t{data[1]} % 40 + 1};
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  auto read = sv::read_json(text, bounds);
  if (!read.ok()) {
    if (read.error().message == "the input is not valid JSON" && Json::accept(text)) {
      __builtin_trap();
    }
    return 0;
  }
  if (!within(*read, bounds.max_depth, bounds.max_members)) __builtin_trap();
  if (*read != Json::parse(text)) __builtin_trap();
  const std::string written = read->dump();
  auto again = sv::read_json(written, bounds);
  if (!again.ok() || *again != *read) __builtin_trap();
  return 0;
}
