// UTF-8 checks for text that arrives as bytes from outside.
#pragma once

#include <string>
#include <string_view>

namespace sv {

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences replaced by U+FFFD, one per maximal ill-formed subpart (the rule of the
// Unicode standard that browsers follow).
std::string repair_utf8(std::string_view bytes);

}  // namespace sv
