// Text from the backend shown by desktop services that read markup (notification bodies, tray
// tooltips): it must show as text, never as a link or an image.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sv {

// `&`, `<` and `>` as entities: what the daemons' markup subset needs to read plain text.
std::string escape_markup(std::string_view text);

// At most `max_chars` characters of UTF-8 `text`, cut between whole characters; a cut text ends
// in "…" (counted in `max_chars`). Malformed sequences become U+FFFD.
std::string cap_characters(std::string_view text, std::size_t max_chars);

}  // namespace sv
