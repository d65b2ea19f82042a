#include "http/request_plan.h"

#include <algorithm>
#include <array>

#include "bridge/args.h"
#include "http/curl_url.h"
#include "http/header_rules.h"

namespace sv::http {
namespace {

using bridge::Json;

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return iequals(header.first, name); });
}

Result<std::string> read_method(const Json& config) {
  auto method = bridge::string_arg(config, "method");
  if (!method) return method.error();
  if (!is_token(*method)) return Fail("invalid HTTP method: " + *method);
  // Methods a browser never lets a page send; here they would turn the client into a tunnel.
  constexpr auto kForbidden = std::to_array<std::string_view>({"CONNECT", "TRACE", "TRACK"});
  if (std::any_of(kForbidden.begin(), kForbidden.end(),
                  [&](std::string_view forbidden) { return iequals(*method, forbidden); })) {
    return Fail("HTTP method not allowed: " + *method);
  }
  return method;
}

Result<HeaderList> read_headers(const Json& config) {
  HeaderList headers;
  auto list = config.find("headers");
  if (list == config.end() || list->is_null()) return headers;
  constexpr std::string_view kShape =
      "invalid argument `headers`: expected a list of [name, value] pairs of strings";
  if (!list->is_array()) return Fail(std::string(kShape));
  for (const Json& pair : *list) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return Fail(std::string(kShape));
    }
    const auto& name = pair[0].get_ref<const std::string&>();
    const auto& value = pair[1].get_ref<const std::string&>();
    if (!is_token(name)) return Fail("invalid HTTP header name: " + name);
    if (!is_valid_header_value(value)) return Fail("invalid HTTP header value for " + name);
    if (!is_reserved_request_header(name)) headers.emplace_back(name, value);
  }
  return headers;
}

Result<std::optional<bridge::Bytes>> read_body(const Json& config) {
  auto data = config.find("data");
  if (data == config.end() || data->is_null()) return std::optional<bridge::Bytes>{};
  constexpr std::string_view kShape = "invalid argument `data`: expected a list of byte values";
  if (!data->is_array()) return Fail(std::string(kShape));
  bridge::Bytes body;
  body.reserve(data->size());
  for (const Json& byte : *data) {
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
      return Fail(std::string(kShape));
    }
    body.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
  }
  // An empty list and no body look the same on the wire.
  if (body.empty()) return std::optional<bridge::Bytes>{};
  return std::optional<bridge::Bytes>{std::move(body)};
}

Result<std::optional<std::int64_t>> read_count(const Json& config, std::string_view name) {
  auto value = bridge::optional_int_arg(config, name);
  if (value && *value && **value < 0) {
    return Fail("invalid argument `" + std::string(name) + "`: must not be negative");
  }
  return value;
}

// A proxy given by a page must itself lie inside the scope: otherwise it would carry the page's
// requests to a host the scope never allowed.
Result<std::optional<ProxyServer>> read_proxy_server(const Json& proxy, std::string_view name,
                                                     const Scope& scope) {
  auto entry = proxy.find(name);
  if (entry == proxy.end() || entry->is_null()) return std::optional<ProxyServer>{};
  ProxyServer server;
  if (entry->is_string()) {
    server.url = entry->get<std::string>();
  } else if (entry->is_object()) {
    auto url = bridge::string_arg(*entry, "url");
    if (!url) return url.error();
    server.url = *url;
    auto no_proxy = bridge::optional_string_arg(*entry, "noProxy");
    if (!no_proxy) return no_proxy.error();
    server.no_proxy = no_proxy->value_or("");
    auto auth = entry->find("basicAuth");
    if (auth != entry->end() && !auth->is_null()) {
      auto username = bridge::string_arg(*auth, "username");
      if (!username) return username.error();
      auto password = bridge::string_arg(*auth, "password");
      if (!password) return password.error();
      server.username = *username;
      server.password = *password;
    }
  } else {
    return Fail("invalid argument `" + std::string(name) +
                "`: expected a proxy URL or an object with `url`");
  }
  auto scheme = scheme_of(server.url);
  if (scheme != "http" && scheme != "https") {
    return Fail("proxy scheme " + scheme + " not supported");
  }
  auto parsed = parse_url(server.url);
  if (!parsed) return parsed.error();
  if (auto allowed = scope.check(parsed->get(), server.url); !allowed) return allowed.error();
  return std::optional<ProxyServer>{std::move(server)};
}

Result<ProxySettings> read_proxy(const Json& config, const Scope& scope) {
  ProxySettings settings;
  auto proxy = config.find("proxy");
  if (proxy == config.end() || proxy->is_null()) return settings;
  if (!proxy->is_object()) return Fail("invalid argument `proxy`: expected an object");
  for (auto [name, slot] : {std::pair{"all", &settings.all}, std::pair{"http", &settings.http},
                            std::pair{"https", &settings.https}}) {
    auto server = read_proxy_server(*proxy, name, scope);
    if (!server) return server.error();
    *slot = std::move(*server);
  }
  return settings;
}

}  // namespace

const ProxyServer* ProxySettings::for_scheme(std::string_view scheme) const {
  const auto& specific = scheme == "https" ? https : http;
  if (specific) return &*specific;
  return all ? &*all : nullptr;
}

Result<RequestPlan> plan_request(const Json& config, const PlanContext& context) {
  RequestPlan plan;
  auto url = bridge::string_arg(config, "url");
  if (!url) return url.error();
  auto parsed = parse_url(*url);
  if (!parsed) return parsed.error();
  if (auto allowed = context.scope->check(parsed->get(), *url); !allowed) return allowed.error();
  plan.url = std::move(*parsed);
  plan.scope = context.scope;

  auto danger = config.find("danger");
  if (danger != config.end() && !danger->is_null()) {
    return Fail("dangerous settings used but are not enabled");
  }

  auto method = read_method(config);
  if (!method) return method.error();
  plan.method = std::move(*method);
  auto headers = read_headers(config);
  if (!headers) return headers.error();
  plan.headers = std::move(*headers);
  auto body = read_body(config);
  if (!body) return body.error();
  plan.body = std::move(*body);

  auto redirects = read_count(config, "maxRedirections");
  if (!redirects) return redirects.error();
  if (*redirects) plan.max_redirects = static_cast<int>(std::min<std::int64_t>(**redirects, 1000));
  auto timeout = read_count(config, "connectTimeout");
  if (!timeout) return timeout.error();
  // libcurl reads 0 as "its default"; the caller meant "no time at all".
  if (*timeout) plan.connect_timeout_ms = std::max<long>(1, static_cast<long>(**timeout));
  auto proxy = read_proxy(config, *context.scope);
  if (!proxy) return proxy.error();
  plan.proxy = std::move(*proxy);

  if (!plan.body && (iequals(plan.method, "POST") || iequals(plan.method, "PUT"))) {
    plan.headers.emplace_back("Content-Length", "0");
  }
  if (has_header(plan.headers, "range")) plan.headers.emplace_back("Accept-Encoding", "identity");
  if (!has_header(plan.headers, "user-agent")) {
    plan.headers.emplace_back("User-Agent", std::string(context.user_agent));
  }
  plan.headers.emplace_back("Origin", std::string(context.origin));
  return plan;
}

}  // namespace sv::http
