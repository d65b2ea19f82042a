#include "http/url_pattern.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

#include "common/text.h"

namespace sv::http {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

bool all_of(std::string_view text, bool (*allowed)(unsigned char)) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return allowed(c); });
}

bool scheme_char(unsigned char c) {
  return std::islower(c) || std::isdigit(c) || c == '+' || c == '-' || c == '.' || c == '*';
}
bool host_char(unsigned char c) {
  return std::islower(c) || std::isdigit(c) || c == '-' || c == '.' || c == '*';
}
bool port_char(unsigned char c) { return std::isdigit(c) || c == '*'; }
bool path_char(unsigned char c) {
  // ':', '(' and '{' open groups in the full syntax, '+' and '?' modify them.
  return c > 0x20 && c < 0x7f && c != ':' && c != '(' && c != ')' && c != '{' && c != '}' &&
         c != '+' && c != '?' && c != '\\' && c != '#';
}

bool is_ipv4_template(std::string_view host) {
  auto labels = split(host, '.');
  return labels.size() == 4 && std::all_of(labels.begin(), labels.end(), [](std::string_view l) {
           return l == "*" ||
                  (!l.empty() && all_of(l, [](unsigned char c) { return std::isdigit(c) != 0; }));
         });
}

// The four octets of a dotted-quad address in its canonical form, as the URL parser leaves every
// IPv4 host (decimal, octal and hexadecimal forms are rewritten to this).
std::optional<std::array<int, 4>> ipv4_octets(std::string_view host) {
  auto labels = split(host, '.');
  if (labels.size() != 4) return std::nullopt;
  std::array<int, 4> octets{};
  for (std::size_t i = 0; i < 4; ++i) {
    std::string_view label = labels[i];
    // Digits only: the number reader would also take a sign, and "-0" is a name, not an octet.
    if (label.empty() || label.size() > 3 || (label.size() > 1 && label[0] == '0') ||
        !all_of(label, [](unsigned char c) { return std::isdigit(c) != 0; })) {
      return std::nullopt;
    }
    auto [end, ec] = std::from_chars(label.data(), label.data() + label.size(), octets[i]);
    if (ec != std::errc() || end != label.data() + label.size() || octets[i] > 255) {
      return std::nullopt;
    }
  }
  return octets;
}

bool ipv4_matches(std::string_view pattern, std::string_view host) {
  auto octets = ipv4_octets(host);
  if (!octets) return false;
  auto labels = split(pattern, '.');
  for (std::size_t i = 0; i < 4; ++i) {
    if (labels[i] != "*" && labels[i] != std::to_string((*octets)[i])) return false;
  }
  return true;
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  return {};
}

}  // namespace

std::optional<UrlPattern> UrlPattern::parse(std::string_view text) {
  std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  UrlPattern pattern;
  pattern.scheme_ = ascii_lower(text.substr(0, separator));
  std::string_view rest = text.substr(separator + 3);
  std::size_t path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  std::string_view path = path_start == std::string_view::npos ? "" : rest.substr(path_start);
  // Any path, as the full syntax reads a pattern that names none.
  if (path.empty() || path == "/") path = "*";

  std::size_t colon = authority.rfind(':');
  std::string_view host = authority.substr(0, colon);
  std::string_view port = colon == std::string_view::npos ? "" : authority.substr(colon + 1);
  pattern.host_ = ascii_lower(host);
  pattern.port_ = std::string(port);
  pattern.path_ = std::string(path);

  if (pattern.scheme_.empty() || !all_of(pattern.scheme_, scheme_char)) return std::nullopt;
  if (pattern.host_.empty() || !all_of(pattern.host_, host_char)) return std::nullopt;
  if (!all_of(pattern.port_, port_char) || !all_of(pattern.path_, path_char)) return std::nullopt;
  // An explicit default port is the same as none, as in the URL it is matched against.
  if (pattern.port_ == default_port(pattern.scheme_)) pattern.port_.clear();
  pattern.ipv4_template_ = is_ipv4_template(pattern.host_);
  return pattern;
}

bool UrlPattern::matches(const UrlParts& url) const {
  // Hosts reach the connection in ASCII form; anything else would be converted on the way and
  // could end up naming a host the pattern never saw.
  bool ascii_host = std::all_of(url.host.begin(), url.host.end(),
                                [](unsigned char c) { return c > 0x20 && c < 0x7f; });
  if (!ascii_host) return false;
  bool host_ok = ipv4_template_ ? ipv4_matches(host_, url.host) : wildcard_match(host_, url.host);
  return host_ok && wildcard_match(scheme_, url.scheme) && wildcard_match(port_, url.port) &&
         wildcard_match(path_, url.path);
}

}  // namespace sv::http
