// Fuzz target: scope patterns and URLs from the page. Whatever they are, a URL the fixed scope
// lets through names exactly the hosts, ports and paths that scope lists; text read as a pattern
// never crashes the matcher.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/curl_url.h"
#include "http/scope.h"
#include "http/url_pattern.h"

namespace {

using namespace sv::http;

const Scope& fixed_scope() {
  static const Scope scope({"https://starvane.example/api/*", "http://127.0.0.1:8787/*",
                            "http://10.*.*.*/*", "https://*.cdn.starvane.example/*"});
  return scope;
}

bool under_fixed_scope(const UrlParts& url) {
  if (url.scheme == "https" && url.host == "starvane.example" && url.port.empty()) {
    return url.path.starts_with("/api/");
  }
  if (url.scheme == "http" && url.host == "127.0.0.1") return url.port == "8787";
  if (url.scheme == "http" && url.host.starts_with("10.") && url.port.empty()) {
    // Only the canonical dotted quad; the URL parser rewrites every other IPv4 spelling to it.
    int dots = 0;
    for (char c : url.host) {
      if (c == '.')
        ++dots;
      else if (c < '0' || c > '9')
        return false;
    }
    return dots == 3;
  }
  return url.scheme == "https" && url.port.empty() && url.host.ends_with(".cdn.starvane.example");
}

void check_against_fixed_scope(const CURLU* url) {
  if (!fixed_scope().allows(url)) return;
  auto parts = url_parts(url);
  if (!parts || !under_fixed_scope(*parts)) __builtin_trap();
}

}  // namespace

// The input is lines: a URL first, then patterns to try it against.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string_view::npos) return 0;  // C strings end there on the wire
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }

  auto url = parse_url(lines.front());
  if (url.ok()) {
    check_against_fixed_scope(url->get());
    // A redirect's Location is resolved against the request's URL; every line is one.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (auto next = resolve_url(url->get(), lines[i]); next.ok()) {
        check_against_fixed_scope(next->get());
        (void)url_text(next->get());
      }
    }
    Scope scope(std::vector<std::string>(lines.begin() + 1, lines.end()));
    (void)scope.check(url->get(), lines.front());
  }
  for (const auto& line : lines) {
    if (auto pattern = UrlPattern::parse(line)) {
      (void)pattern->matches(UrlParts{"http", line, "", line});
    }
  }
  return 0;
}
