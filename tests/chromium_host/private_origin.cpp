/*
 * Settles one request in a fixed order: the byte path first, then the method, then the asset
 * table. A byte-path request goes whole to the endpoint, and its status, reason, bytes and stream
 * are passed on, with only the headers put together here. Other requests are answered from the
 * asset table, and what does not fit there gets a short plain-text refusal.
 */
#include "private_origin.h"

#include "assets/asset_table.h"
#include "bridge/wire.h"

namespace sv::chromium_host {
namespace {

OriginAnswer plain(int status, std::string reason, const std::string& text) {
  OriginAnswer answer{.status = status, .reason = std::move(reason)};
  answer.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  answer.body.assign(text.begin(), text.end());
  return answer;
}

}  // namespace

OriginAnswer serve_private_origin(OriginRequest request, bridge::Endpoint& endpoint,
                                  const std::string& content_security_policy) {
  // Tested before the method, because handing bytes over is a POST and would otherwise end in the
  // 405 below.
  if (bridge::wire::is_byte_path(request.path)) {
    bridge::PrivateResponse served = endpoint.serve({.method = std::move(request.method),
                                                     .path = std::move(request.path),
                                                     .page_uri = std::move(request.page_uri),
                                                     .body = std::move(request.body)});
    OriginAnswer answer{.status = served.status, .reason = std::move(served.reason)};
    // Each answer of the byte path is read once, by the page that asked.
    answer.headers = {{"Content-Type", served.content_type}, {"Cache-Control", "no-store"}};
    answer.body = std::move(served.bytes);
    answer.stream = std::move(served.stream);
    return answer;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    return plain(405, "Method Not Allowed", "the app's files are only read");
  }
  std::string path = request.path.empty() || request.path == "/" ? "/index.html" : request.path;
  const auto* entry = assets::find_asset(assets::view_assets(), path);
  // A path with no entry becomes a failure here, so it shares the 404 below with an entry whose
  // contents cannot be had. Past that check entry is never null.
  auto contents = entry ? assets::asset_contents(*entry) : Result<std::string>(Fail("not found"));
  if (!contents) return plain(404, "Not Found", path + ": " + contents.error().message);
  OriginAnswer answer;
  answer.headers = {{"Content-Type", std::string(entry->mime_type)}};
  // Matched by prefix, so a type with parameters, such as "text/html; charset=utf-8", gets the
  // policy too.
  if (entry->mime_type.starts_with("text/html")) {
    answer.headers.emplace_back("Content-Security-Policy", content_security_policy);
  }
  answer.body.assign(contents->begin(), contents->end());
  return answer;
}

}  // namespace sv::chromium_host
