// Small text helpers shared by the modules: ASCII case folding and UTF-8 decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sv {

// Folds A-Z only: scheme, host and header names are ASCII, and locale must not change them.
std::string ascii_lower(std::string_view text);

// Glob match where "*" stands for any run of characters (none included).
bool wildcard_match(std::string_view pattern, std::string_view text);

struct Utf8Char {
  // Bytes taken: the whole character, or for a bad sequence its longest well-formed prefix (>= 1).
  std::size_t length;
  bool valid;
};

// The character at the start of non-empty `text`, by Unicode's well-formed byte sequences (no
// overlongs, no surrogates, nothing above U+10FFFF).
Utf8Char next_utf8(std::string_view text);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace sv
