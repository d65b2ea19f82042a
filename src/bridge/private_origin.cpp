/*
 * Sends each request down one of two roads: requests of the byte path go to the endpoint, which
 * then owes the answer, and the others are answered at once from the embedded view files. Files
 * need no endpoint, so they are served before `attach` and after the endpoint has gone. Refusals
 * and failures here take the form `plain_answer` builds.
 */
#include "bridge/private_origin.h"

#include "assets/asset_table.h"
#include "bridge/endpoint.h"
#include "bridge/wire.h"
#include "common/text.h"

namespace sv::bridge {
namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";

}  // namespace

// The first match wins. The pointer leads into `headers` and holds only while they stay unchanged.
const std::string* OriginResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_lower(key) == ascii_lower(name)) return &value;
  }
  return nullptr;
}

OriginResponse plain_answer(int status, std::string reason, std::string text) {
  OriginResponse response;
  response.status = status;
  // Has to come before `reason` is moved from on the next line, or the fallback body could come
  // out empty.
  if (text.empty()) text = reason;
  response.reason = std::move(reason);
  response.headers = {{"Content-Type", kPlainText}};
  response.body.assign(text.begin(), text.end());
  return response;
}

PrivateOrigin::PrivateOrigin(std::string page_policy) : page_policy_(std::move(page_policy)) {}

void PrivateOrigin::attach(std::weak_ptr<Endpoint> endpoint) { endpoint_ = std::move(endpoint); }

void PrivateOrigin::serve(OriginRequest request, const OriginAnswer& answer) const {
  if (!wire::is_byte_path(request.path)) return answer(serve_file(request));
  auto endpoint = endpoint_.lock();
  if (!endpoint)
    return answer(plain_answer(503, "Service Unavailable", "the bridge is not attached"));
  endpoint->serve(std::move(request), answer);
}

OriginResponse PrivateOrigin::serve_file(const OriginRequest& request) const {
  const bool head = request.method == "HEAD";
  if (request.method != "GET" && !head) {
    return plain_answer(405, "Method Not Allowed", "the app's files are only read");
  }
  // Only an empty path and "/" become index.html; "/sub/" is looked up as it stands.
  std::string path = request.path.empty() || request.path == "/" ? "/index.html" : request.path;
  const auto* entry = assets::find_asset(assets::view_assets(), path);
  if (!entry) return plain_answer(404, "Not Found", path + ": no such file");
  auto contents = assets::asset_contents(*entry);
  if (!contents) {
    return plain_answer(500, "Internal Server Error", path + ": " + contents.error().message);
  }
  OriginResponse response;
  response.headers = {{"Content-Type", std::string(entry->mime_type)}};
  if (entry->mime_type.starts_with("text/html")) {
    response.headers.emplace_back("Content-Security-Policy", page_policy_);
  }
  // HEAD has still read the file above, so an unreadable one gives it the same 500 as GET.
  if (!head) response.body.assign(contents->begin(), contents->end());
  return response;
}

}  // namespace sv::bridge
