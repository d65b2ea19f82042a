#include "http/cookie_line.h"

#include <charconv>
#include <vector>

#include "common/text.h"

// The rules below are those of libcurl 7.88's cookie file reader (Curl_cookie_init and the file
// branch of Curl_cookie_add) and of its line format (get_netscape_format). The jar's tests round-
// trip their table through the linked libcurl, so a libcurl that reads otherwise fails them.

namespace sv::http {
namespace {

// libcurl reads lines into a buffer of 5000 bytes; a longer line, its end included, is skipped.
constexpr std::size_t kLongestLine = 4998;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool starts_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// strtok on tabs: runs of tabs separate fields, and leading or trailing tabs make none.
std::vector<std::string_view> tab_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == '\t') {
      ++at;
      continue;
    }
    std::size_t end = line.find('\t', at);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

// curlx_strtoofft in base 10: blanks skipped, no sign "-" or other space, then strtoll's rules
// (an optional "+", digits, anything after them ignored); no digits or an overflow is an error.
std::optional<std::int64_t> read_expiry(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::int64_t number = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), number).ec != std::errc{}) {
    return std::nullopt;
  }
  return number;
}

// libcurl's sanitize_cookie_path: the path a cookie is matched and replaced by.
std::string matching_path(std::string_view path) {
  if (path.starts_with('"')) path.remove_prefix(1);
  if (path.ends_with('"')) path.remove_suffix(1);
  if (!path.starts_with('/')) return "/";
  if (path.ends_with('/')) path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

std::optional<CookieLine> read_cookie_line(std::string_view line, std::int64_t now) {
  // A NUL makes the reader take the line for a piece of one too long to read, so it skips it.
  if (line.size() > kLongestLine || line.find('\0') != std::string_view::npos) return std::nullopt;
  // The reader takes such a line for a Set-Cookie header; the jar never writes one.
  if (starts_ignoring_case(line, "Set-Cookie:")) return std::nullopt;
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);

  CookieLine cookie;
  if (line.starts_with("#HttpOnly_")) {
    cookie.http_only = true;
    line.remove_prefix(10);
  }
  if (line.starts_with('#')) return std::nullopt;
  line = line.substr(0, line.find_first_of("\r\n"));

  std::vector<std::string_view> fields = tab_fields(line);
  // A path that reads as a truth value is taken for a missing path, and the fields shift left.
  if (fields.size() >= 3 && (fields[2] == "TRUE" || fields[2] == "FALSE")) {
    fields.insert(fields.begin() + 2, "/");
  }
  if (fields.size() == 6) fields.emplace_back();
  if (fields.size() != 7) return std::nullopt;

  std::string_view domain = fields[0];
  if (domain.starts_with('.')) domain.remove_prefix(1);
  cookie.domain = domain;
  cookie.subdomains = equals_ignoring_case(fields[1], "TRUE");
  cookie.path = fields[2];
  cookie.secure = equals_ignoring_case(fields[3], "TRUE");
  auto expires = read_expiry(fields[4]);
  if (!expires) return std::nullopt;
  cookie.expires = *expires;
  cookie.name = fields[5];
  cookie.value = fields[6];

  if (starts_ignoring_case(cookie.name, "__Secure-") && !cookie.secure) return std::nullopt;
  if (starts_ignoring_case(cookie.name, "__Host-") &&
      !(cookie.secure && cookie.path == "/" && !cookie.subdomains)) {
    return std::nullopt;
  }
  if (cookie.expires != 0 && cookie.expires < now) return std::nullopt;
  return cookie;
}

std::string format_cookie_line(const CookieLine& cookie) {
  std::string line = cookie.http_only ? "#HttpOnly_" : "";
  if (cookie.subdomains && !cookie.domain.starts_with('.')) line += '.';
  line += cookie.domain;
  line += cookie.subdomains ? "\tTRUE\t" : "\tFALSE\t";
  line += cookie.path;
  line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
  line += std::to_string(cookie.expires);
  line += '\t';
  line += cookie.name;
  line += '\t';
  line += cookie.value;
  return line;
}

std::optional<CookieLine> storable_cookie(std::string_view listed, std::int64_t now) {
  std::string line(listed);
  // The path is the third field of the listing; the fields before it hold no tabs.
  std::size_t path_start = line.find('\t');
  if (path_start != std::string::npos) path_start = line.find('\t', path_start + 1);
  if (path_start != std::string::npos) {
    ++path_start;
    std::size_t path_end = line.find('\t', path_start);
    if (path_end != std::string::npos) {
      std::string_view path = std::string_view(line).substr(path_start, path_end - path_start);
      if (path.starts_with('"')) path.remove_prefix(1);
      if (!path.starts_with('/')) {
        line.replace(path_start, path_end - path_start, "/");
      }
    }
  }
  // Written only when the reader makes of it a cookie that it would list as this very line.
  auto cookie = read_cookie_line(line, now);
  if (!cookie || format_cookie_line(*cookie) != line) return std::nullopt;
  return cookie;
}

std::string cookie_identity(const CookieLine& cookie) {
  std::string key = ascii_lower(cookie.name);
  key += '\t';
  key += ascii_lower(cookie.domain);
  key += cookie.subdomains ? "\tT\t" : "\tF\t";
  key += ascii_lower(matching_path(cookie.path));
  return key;
}

}  // namespace sv::http
