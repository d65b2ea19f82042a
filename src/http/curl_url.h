// URLs as libcurl reads them. The scope check looks at the very handle the transfer connects
// with, so the two can never disagree about where a request goes.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "http/curl_handles.h"

namespace sv::http {

// The pieces of a URL that the scope looks at. `host` is lower case; `port` is empty when the
// URL names none or names its scheme's default port.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
};

// The lower-case scheme of an absolute URL, or empty when the text does not start with one.
std::string scheme_of(std::string_view url);

// Parses an absolute http or https URL.
Result<CurlUrlPtr> parse_url(std::string_view url);
// Resolves a redirect's Location against the URL it came from. Any scheme parses, so the scope
// check can refuse it by name.
Result<CurlUrlPtr> resolve_url(const CURLU* base, std::string_view location);

Result<UrlParts> url_parts(const CURLU* url);
// The URL as text, without a fragment and without the scheme's default port.
std::string url_text(const CURLU* url);

}  // namespace sv::http
