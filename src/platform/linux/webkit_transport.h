// The bridge's transport on WebKitGTK: a script message handler with replies for calls, script
// evaluation for channel traffic, and the page's lifetime from the view's load events.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "bridge/endpoint.h"
#include "platform/linux/gobject_ptr.h"

namespace sv::platform::gtk {

class WebKitTransport final : public bridge::Transport {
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

 private:
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);

  GObjectPtr<WebKitUserContentManager> content_;
  // Held so the handlers can still be disconnected after the window has let the view go.
  GObjectPtr<WebKitWebView> view_;
  std::shared_ptr<bridge::Endpoint> endpoint_;
  gulong message_handler_id_ = 0;
  gulong load_handler_id_ = 0;
};

}  // namespace sv::platform::gtk
