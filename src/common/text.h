// Small text helpers shared by the modules: ASCII case folding and glob matching.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sv {

// Folds A-Z only: scheme, host and header names are ASCII, and locale must not change them.
std::string ascii_lower(std::string_view text);

// Glob match where "*" stands for any run of characters (none included).
bool wildcard_match(std::string_view pattern, std::string_view text);

// A count of bytes as people read limits: "1 GiB", "256 KiB", or "1000 bytes" when it is no
// whole number of a larger unit.
std::string byte_count_text(std::uint64_t bytes);

}  // namespace sv
