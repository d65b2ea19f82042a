// The shell's private origin, answered the same way whatever web view asks: the view's files
// ("/" is index.html), the page policy on every HTML file, the bridge's byte path, and a plain
// error answer for anything else. Every request gets an answer: a web view left without one may
// go on to the network, where another program could answer as this origin.
//
// A backend only translates its web view's request into an OriginRequest and the OriginResponse
// back into the web view's response.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/payload.h"

namespace sv::bridge {

class Endpoint;

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct OriginRequest {
  std::string method;
  // The URL's path as it came, without query or fragment.
  std::string path;
  HeaderPairs headers;
  // The address of the page that asked: the byte path serves the shell's own page alone. Empty
  // when the request comes from no page the backend knows.
  std::string page_uri;
  std::optional<Bytes> body;
};

struct OriginResponse {
  int status = 200;
  std::string reason = "OK";
  // Content-Type is always among them.
  HeaderPairs headers;
  // The whole body: nothing of the origin is streamed, so no web view ever waits on a read.
  Bytes body;

  // The value of `name` (compared without regard to case), or nothing.
  const std::string* header(std::string_view name) const;
};

// Runs once, on the main thread, now or later.
using OriginAnswer = std::function<void(OriginResponse)>;

class PrivateOrigin {
 public:
  // `page_policy` is the Content-Security-Policy sent with every HTML file.
  explicit PrivateOrigin(std::string page_policy);

  // Main thread: the bridge whose byte path this origin serves. Until then, and once it has gone,
  // the byte path answers that there is no bridge.
  void attach(std::weak_ptr<Endpoint> endpoint);

  // Main thread.
  void serve(OriginRequest request, const OriginAnswer& answer) const;

 private:
  OriginResponse serve_file(const OriginRequest& request) const;

  std::string page_policy_;
  std::weak_ptr<Endpoint> endpoint_;
};

// A short plain-text answer: the reason phrase, and `text` (or the reason again) as the body.
OriginResponse plain_answer(int status, std::string reason, std::string text = {});

}  // namespace sv::bridge
