// The bridge's transport on WebKitGTK: a script message handler with replies carries each call's
// text and its answer (bridge/wire.h), script evaluation carries channel traffic, and the view's
// load events tell the endpoint when a page goes. Bytes take the private origin's byte path
// (platform/linux/byte_path.h), not this.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "bridge/endpoint.h"
#include "platform/linux/gobject_ptr.h"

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
  // Disconnects from the view; calls that arrive later are not answered.
  void detach();
  // A request of the byte path from this view's page.
  void serve_byte_path(WebKitURISchemeRequest* request);

 private:
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);

  GObjectPtr<WebKitUserContentManager> content_;
  // Held so the handlers can still be disconnected after the window has let the view go.
  GObjectPtr<WebKitWebView> view_;
  std::shared_ptr<bridge::Endpoint> endpoint_;
  std::vector<gulong> handler_ids_;       // on the content manager
  std::vector<gulong> view_handler_ids_;  // on the view
};

}  // namespace sv::platform::gtk
