// A request a page prepared: checked against the scope and the header rules, nothing sent yet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/payload.h"
#include "http/curl_handles.h"
#include "http/scope.h"

namespace sv::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ProxyServer {
  std::string url;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::string no_proxy;
};

struct ProxySettings {
  std::optional<ProxyServer> all;
  std::optional<ProxyServer> http;
  std::optional<ProxyServer> https;

  // The proxy for a URL of this scheme; null when the client's default applies.
  const ProxyServer* for_scheme(std::string_view scheme) const;
};

inline constexpr int kDefaultMaxRedirects = 10;

struct RequestPlan {
  std::string method;
  CurlUrlPtr url;
  // In sending order; the shell's own headers come last.
  HeaderList headers;
  std::optional<bridge::Bytes> body;
  int max_redirects = kDefaultMaxRedirects;
  std::optional<long> connect_timeout_ms;
  ProxySettings proxy;
  // Every redirect hop is checked against the same scope as the first URL.
  std::shared_ptr<const Scope> scope;
};

// A request as the page described it, read but not yet checked: the scope, the header rules and
// the method rules are applied when it is planned.
struct FetchRequest {
  std::string method;
  std::string url;
  HeaderList headers;
  std::optional<bridge::Bytes> body;
  std::optional<std::int64_t> max_redirections;
  std::optional<std::int64_t> connect_timeout_ms;
  ProxySettings proxy;
  // The page asked for relaxed TLS checks, which this client never grants.
  bool dangerous = false;
};

struct PlanContext {
  std::string_view origin;
  std::string_view user_agent;
  std::shared_ptr<const Scope> scope;
};

// Checks a request whose URL is http or https and plans it.
Result<RequestPlan> plan_request(FetchRequest request, const PlanContext& context);

}  // namespace sv::http
