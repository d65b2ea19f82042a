// WebView2's carrier, over a WebSocket from the page's chrome.webview shim: a posted text goes to
// the endpoint as the page's call, each reply returns as the message "<id>:<reply>", and channel
// traffic runs as script in the page. Chromium runs no script a host hands it, and the page's
// policy forbids eval, so a script is held here under a number and the shim loads it from the
// private origin, in the order the scripts were handed over.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bridge/endpoint.h"
#include "platform/linux/gobject_ptr.h"

namespace sv::chromium_host {

class PageCarrier final : public bridge::Transport,
                          public std::enable_shared_from_this<PageCarrier> {
 public:
  explicit PageCarrier(std::shared_ptr<bridge::Endpoint> endpoint);
  ~PageCarrier() override;

  // Main thread. A document's shim connected: it is now the page, and the one before is gone.
  void attach(SoupWebsocketConnection* socket);
  void evaluate(const std::string& script) override;
  // A held script, once.
  std::optional<std::string> take_script(std::uint64_t number);
  // The address of the page that is connected now, for the byte path's caller check.
  const std::string& page_uri() const { return page_uri_; }

 private:
  void receive(SoupWebsocketConnection* socket, std::string_view frame);

  std::shared_ptr<bridge::Endpoint> endpoint_;
  platform::GObjectPtr<SoupWebsocketConnection> socket_;
  gulong message_handler_ = 0;
  std::string page_uri_ = "null";
  std::map<std::uint64_t, std::string> scripts_;
  std::uint64_t next_script_ = 1;
};

}  // namespace sv::chromium_host
