// The standard reason phrase of an HTTP status code.
#pragma once

#include <string_view>

namespace sv::http {

// Empty for codes without a registered phrase. The server's own phrase is not used: HTTP/2 has
// none, and a page should see the same text whichever protocol answered.
std::string_view reason_phrase(int status);

}  // namespace sv::http
