/*
 * Turns a request as the page described it into a plan ready to send, or into the first error
 * found. The URL passes the scope before anything else is looked at, then the method, headers and
 * proxies are checked. The shell's own headers are added last, after the reserved names have been
 * filtered out, so they do not meet a page's copy.
 */
#include "http/request_plan.h"

#include <algorithm>
#include <array>
#include <limits>

#include "http/curl_url.h"
#include "http/header_rules.h"

namespace sv::http {
namespace {

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return iequals(header.first, name); });
}

Status check_method(const std::string& method) {
  if (!is_token(method)) return Fail("invalid HTTP method: " + method);
  // Methods a browser never lets a page send; here they would turn the client into a tunnel.
  constexpr auto kForbidden = std::to_array<std::string_view>({"CONNECT", "TRACE", "TRACK"});
  // Compared without regard to case, so "trace" is refused like "TRACE".
  if (std::any_of(kForbidden.begin(), kForbidden.end(),
                  [&](std::string_view forbidden) { return iequals(method, forbidden); })) {
    return Fail("HTTP method not allowed: " + method);
  }
  return Ok();
}

Result<HeaderList> checked_headers(HeaderList given) {
  HeaderList headers;
  headers.reserve(given.size());
  for (auto& [name, value] : given) {
    // Form is checked before the reserved names are dropped, so a malformed value fails the
    // request even under a name that would have been left out.
    if (!is_token(name)) return Fail("invalid HTTP header name: " + name);
    if (!is_valid_header_value(value)) return Fail("invalid HTTP header value for " + name);
    if (!is_reserved_request_header(name)) headers.emplace_back(std::move(name), std::move(value));
  }
  return headers;
}

// A proxy given by a page must itself lie inside the scope: otherwise it would carry the page's
// requests to a host the scope never allowed.
Status check_proxy(const ProxySettings& proxy, const Scope& scope) {
  // Each proxy given is checked, including one the first URL would not use, since a redirect may
  // change the scheme.
  for (const auto* server : {&proxy.all, &proxy.http, &proxy.https}) {
    if (!*server) continue;
    const std::string& url = (*server)->url;
    auto scheme = scheme_of(url);
    if (scheme != "http" && scheme != "https") {
      return Fail("proxy scheme " + scheme + " not supported");
    }
    auto parsed = parse_url(url);
    if (!parsed) return parsed.error();
    if (auto allowed = scope.check(parsed->get(), url); !allowed) return allowed.error();
  }
  return Ok();
}

}  // namespace

// The scheme's own entry wins over `all`; anything but "https" looks at `http`. With `all` and
// `https` set, an http URL gets `all`. The pointer refers into these settings and is valid only
// while they stay in place.
const ProxyServer* ProxySettings::for_scheme(std::string_view scheme) const {
  const auto& specific = scheme == "https" ? https : http;
  if (specific) return &*specific;
  return all ? &*all : nullptr;
}

Result<RequestPlan> plan_request(FetchRequest request, const PlanContext& context) {
  RequestPlan plan;
  auto parsed = parse_url(request.url);
  if (!parsed) return parsed.error();
  // The scope must not be null. The handle checked here is the one moved into the plan, so the URL
  // tested is the URL sent.
  if (auto allowed = context.scope->check(parsed->get(), request.url); !allowed) {
    return allowed.error();
  }
  plan.url = std::move(*parsed);
  plan.scope = context.scope;

  if (request.dangerous) return Fail("dangerous settings used but are not enabled");

  if (auto method = check_method(request.method); !method) return method.error();
  plan.method = std::move(request.method);
  auto headers = checked_headers(std::move(request.headers));
  if (!headers) return headers.error();
  plan.headers = std::move(*headers);
  // An empty body and no body look the same on the wire.
  if (request.body && !request.body->empty()) plan.body = std::move(request.body);

  if (request.max_redirections) {
    // Clamping before the cast keeps the value within int: 5000 becomes 1000, and 0 stays 0,
    // allowing no redirects. When none is given the plan keeps its default of 10.
    plan.max_redirects =
        static_cast<int>(std::clamp<std::int64_t>(*request.max_redirections, 0, 1000));
  }
  // libcurl reads 0 as "its default"; the caller meant "no time at all".
  if (request.connect_timeout_ms) {
    // 0 becomes 1 millisecond. The upper bound matters where long has 32 bits and the cast would
    // cut the number.
    plan.connect_timeout_ms = static_cast<long>(
        std::clamp<std::int64_t>(*request.connect_timeout_ms, 1, std::numeric_limits<long>::max()));
  }
  if (auto proxy = check_proxy(request.proxy, *context.scope); !proxy) return proxy.error();
  plan.proxy = std::move(request.proxy);

  // Tells the server outright that the body is empty. An empty body was left out of the plan
  // above, so it lands here too.
  if (!plan.body && (iequals(plan.method, "POST") || iequals(plan.method, "PUT"))) {
    plan.headers.emplace_back("Content-Length", "0");
  }
  // A compressed answer to a range would be a fragment that cannot be decoded on its own, so the
  // server is asked for plain bytes.
  if (has_header(plan.headers, "range")) plan.headers.emplace_back("Accept-Encoding", "identity");
  // Unlike the other names added here, User-Agent is not reserved, so a page's own value is kept
  // and must not be doubled.
  if (!has_header(plan.headers, "user-agent")) {
    plan.headers.emplace_back("User-Agent", std::string(context.user_agent));
  }
  plan.headers.emplace_back("Origin", std::string(context.origin));
  return plan;
}

}  // namespace sv::http
