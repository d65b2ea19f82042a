// A URL as text for a handler's command line. Windows starts the handler registered for a scheme
// with the URL put in place of "%1" in its command, quoted or not as that command was written: a
// quote or a blank inside the URL would end the argument there and start another.
#pragma once

#include <string>
#include <string_view>

namespace sv::opener {

// `url` with its quotes, blanks and control characters percent-encoded; every other byte as it
// was.
std::string url_for_handler(std::string_view url);

}  // namespace sv::opener
