// UTF-8 checks for text that arrives as bytes from outside.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sv {

struct Utf8Char {
  // Bytes taken: the whole character, or for a bad sequence its longest well-formed prefix (>= 1).
  std::size_t length;
  bool valid;
};

// The character at the start of non-empty `text`, by Unicode's well-formed byte sequences (no
// overlongs, no surrogates, nothing above U+10FFFF).
Utf8Char next_utf8(std::string_view text);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences replaced by U+FFFD, one per maximal ill-formed subpart (the rule of the
// Unicode standard that browsers follow).
std::string repair_utf8(std::string_view bytes);

}  // namespace sv
