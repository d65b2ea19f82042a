// Small text helpers shared by the modules: ASCII case folding and glob matching.
#pragma once

#include <string>
#include <string_view>

namespace sv {

// Folds A-Z only: scheme, host and header names are ASCII, and locale must not change them.
std::string ascii_lower(std::string_view text);

// Glob match where "*" stands for any run of characters (none included).
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace sv
