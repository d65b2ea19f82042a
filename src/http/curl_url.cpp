/*
 * Parses, resolves and reads URLs through libcurl's URL handles. parse_url and resolve_url return
 * a new handle or an error; url_parts and url_text read one without changing it. scheme_of works
 * on plain text and needs no handle.
 */
#include "http/curl_url.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"

namespace sv::http {
namespace {

// Older curl headers take the handle as non-const even where curl only reads it.
CURLU* readable(const CURLU* url) { return const_cast<CURLU*>(url); }

// A failure, a missing part included, comes back as an empty string; url_parts relies on this to
// refuse a URL without a scheme or host.
std::string part(const CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(readable(url), which, &raw, flags) != CURLUE_OK) return {};
  CurlString owned(raw);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace

std::string scheme_of(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return {};
  std::string_view scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return {};
  // A colon further on in a relative reference doesn't count: "a/b:c" gives the candidate "a/b",
  // whose slash is refused.
  bool valid = std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
  return valid ? ascii_lower(std::string(scheme)) : std::string();
}

Result<CurlUrlPtr> parse_url(std::string_view url) {
  CurlUrlPtr handle(curl_url());
  if (!handle) return Fail("out of memory");
  CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0);
  if (rc != CURLUE_OK) {
    return Fail("failed to parse url " + std::string(url) + ": " + curl_url_strerror(rc));
  }
  return handle;
}

Result<CurlUrlPtr> resolve_url(const CURLU* base, std::string_view location) {
  // Setting a URL on a handle that already holds one resolves relative text against it, so path
  // "/x/y" with location "z" becomes "/x/z". The copy leaves `base` as it was.
  CurlUrlPtr handle(curl_url_dup(readable(base)));
  if (!handle) return Fail("out of memory");
  // Servers send spaces and raw bytes in Location; encode them rather than fail the redirect.
  CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, std::string(location).c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  if (rc != CURLUE_OK) {
    return Fail("invalid redirect location " + std::string(location) + ": " +
                curl_url_strerror(rc));
  }
  return handle;
}

Result<UrlParts> url_parts(const CURLU* url) {
  UrlParts parts;
  parts.scheme = ascii_lower(part(url, CURLUPART_SCHEME));
  parts.host = ascii_lower(part(url, CURLUPART_HOST));
  parts.port = part(url, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  parts.path = part(url, CURLUPART_PATH);
  if (parts.scheme.empty() || parts.host.empty()) return Fail("url has no host");
  return parts;
}

std::string url_text(const CURLU* url) {
  CurlUrlPtr copy(curl_url_dup(readable(url)));
  if (!copy) return {};
  // A null value removes the part, hence the work on a copy.
  curl_url_set(copy.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return part(copy.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

}  // namespace sv::http
