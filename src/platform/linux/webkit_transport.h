// The bridge's transport on WebKitGTK: a script message handler with replies carries each call's
// text and its answer (bridge/wire.h), script evaluation carries channel traffic, and the view's
// load events tell the endpoint when a page goes. Bytes take the page pipe where the web process
// has loaded its extension (platform/linux/page_pipe.h): WebKit reads a custom-scheme response
// 8 KiB per message, so the private origin's byte path (bridge/private_origin.h) is several
// times slower here and serves as the road when the extension is missing.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "bridge/endpoint.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/unique_fd.h"

namespace sv::platform::gtk {

class WebKitTransport final : public bridge::Transport,
                              public std::enable_shared_from_this<WebKitTransport> {
 public:
  // Registers the message handler and the page script on `content` before any page loads.
  static Result<std::shared_ptr<WebKitTransport>> attach(
      WebKitUserContentManager* content, WebKitWebView* view,
      std::shared_ptr<bridge::Endpoint> endpoint);
  struct Key {
    explicit Key() = default;
  };
  WebKitTransport(Key, WebKitUserContentManager* content, WebKitWebView* view,
                  std::shared_ptr<bridge::Endpoint> endpoint);
  ~WebKitTransport() override;
  WebKitTransport(const WebKitTransport&) = delete;
  WebKitTransport& operator=(const WebKitTransport&) = delete;

  void evaluate(const std::string& script) override;
  bool send_bytes(bridge::wire::Ticket ticket, std::span<const std::uint8_t> bytes) override;
  Result<std::optional<bridge::Bytes>> take_bytes(bridge::wire::Ticket ticket) override;
  // Disconnects from the view; calls that arrive later are not answered.
  void detach();

 private:
  static constexpr std::size_t kMaxHeldBodies = 16;

  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  gboolean on_pipe_message(WebKitUserMessage* message);

  GObjectPtr<WebKitUserContentManager> content_;
  // Held so the handlers can still be disconnected after the window has let the view go.
  GObjectPtr<WebKitWebView> view_;
  std::shared_ptr<bridge::Endpoint> endpoint_;
  std::vector<gulong> handler_ids_;       // on the content manager
  std::vector<gulong> view_handler_ids_;  // on the view
  // The web process's extension said it is there; until then bytes take the byte path.
  bool pipe_ready_ = false;
  // Request bodies the page sent down the pipe, until the call that names them arrives.
  std::map<bridge::wire::Ticket, UniqueFd> bodies_;
};

}  // namespace sv::platform::gtk
