// The private origin on loopback, http://<name>.localhost:<port>, served with libsoup: the view's
// files and the byte path through the shell's own private origin (bridge/private_origin.h), and the
// WebView2 carrier's socket and scripts beside them.
#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "bridge/private_origin.h"
#include "common/result.h"
#include "page_carrier.h"
#include "platform/linux/gobject_ptr.h"

namespace sv::chromium_host {

class OriginServer {
 public:
  // Listens for http://<name>.localhost:<port>; `port` 0 picks a free one. Until serve() is
  // called every request is answered 503.
  static Result<std::unique_ptr<OriginServer>> listen(const std::string& name, int port);
  ~OriginServer();

  // Main thread. The pages' calls go to `endpoint` over `carrier`.
  void serve(std::shared_ptr<bridge::Endpoint> endpoint, std::shared_ptr<PageCarrier> carrier,
             std::string content_security_policy);

  const std::string& origin() const { return origin_; }

 private:
  OriginServer() = default;
  void handle(SoupServerMessage* message, const char* path);

  platform::GObjectPtr<SoupServer> server_;
  std::string origin_;
  std::string host_;  // the Host header of requests meant for us
  std::shared_ptr<bridge::Endpoint> endpoint_;
  std::shared_ptr<PageCarrier> carrier_;
  std::unique_ptr<bridge::PrivateOrigin> origin_answers_;
};

}  // namespace sv::chromium_host
