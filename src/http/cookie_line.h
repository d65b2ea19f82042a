// One line of the Netscape cookie file, read and written the way libcurl reads and writes it, so
// the jar can tell which of the lines libcurl lists would come back as the cookie they describe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sv::http {

struct CookieLine {
  bool http_only = false;
  std::string domain;
  bool subdomains = false;
  std::string path;
  bool secure = false;
  // Seconds since the epoch; 0 for a cookie that ends with the session.
  std::int64_t expires = 0;
  std::string name;
  std::string value;
};

// The cookie libcurl's file reader makes of one line (without its line end), or none when it
// skips the line: a comment, a header line, too few or too many fields, a bad expiry, a name prefix
// the cookie does not live up to, or an expiry before `now`.
std::optional<CookieLine> read_cookie_line(std::string_view line, std::int64_t now);

// The line libcurl lists and saves for a cookie.
std::string format_cookie_line(const CookieLine& cookie);

// The cookie to save for one that libcurl listed as `listed` (its line is format_cookie_line's),
// or none when no line reads back as that cookie. A path that does not start with "/" is matched
// as "/" by libcurl, so it is saved as "/": a path such as "TRUE" or "" would otherwise shift or
// merge the fields after it.
std::optional<CookieLine> storable_cookie(std::string_view listed, std::int64_t now);

// What libcurl compares when a cookie it reads replaces one it holds: name, domain and matching
// path without regard to case, and whether subdomains match. Of two saved lines with one key only
// the later is read back.
std::string cookie_identity(const CookieLine& cookie);

}  // namespace sv::http
