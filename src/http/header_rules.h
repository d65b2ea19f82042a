// What may travel in an HTTP header, on the way out and on the way back to the page.
#pragma once

#include <string>
#include <string_view>

namespace sv::http {

bool iequals(std::string_view a, std::string_view b);

// RFC 9110 token: the form of header names and methods.
bool is_token(std::string_view text);
// Any byte but the control characters; tab is allowed.
bool is_valid_header_value(std::string_view value);
// Headers the shell decides on its own; a page's attempt to set them is dropped.
bool is_reserved_request_header(std::string_view name);

// Header values are bytes on the wire but text on the bridge; bytes that are not UTF-8 become
// U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace sv::http
