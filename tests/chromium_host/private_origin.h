// What the private origin answers, the same as the Windows shell's web-resource handler: the
// view's files (/ is index.html, the page carries the content policy), 405 for anything but
// reading them, 404 for what is not there, and the bridge's byte path.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/endpoint.h"

namespace sv::chromium_host {

struct OriginRequest {
  std::string method;
  std::string path;  // without query or fragment
  std::string page_uri;
  std::optional<bridge::Bytes> body;
};

struct OriginAnswer {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  bridge::Bytes body;
  // Set for a streamed body, read at the client's pace.
  std::shared_ptr<bridge::BodyCursor> stream;
};

OriginAnswer serve_private_origin(OriginRequest request, bridge::Endpoint& endpoint,
                                  const std::string& content_security_policy);

}  // namespace sv::chromium_host
