// Carries calls between the pages of one web view and the dispatcher.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "bridge/dispatcher.h"
#include "platform/gobject_ptr.h"

namespace sv::bridge {

class WebKitBridge {
 public:
  struct Settings {
    std::string handler = "starvane";  // script message handler name
    std::string label;                 // the window's label
    std::string local_origin;          // origin of the shell's own pages
  };

  // Registers the message handler and the page script on `content` before any page loads.
  static Result<std::unique_ptr<WebKitBridge>> attach(WebKitUserContentManager* content,
                                                      const Dispatcher& dispatcher,
                                                      Settings settings);
  // Built only through attach(); Token keeps the constructor to ourselves.
 private:
  struct Token {
    explicit Token() = default;
  };

 public:
  WebKitBridge(Token, WebKitUserContentManager* content, const Dispatcher& dispatcher,
               Settings settings);
  ~WebKitBridge();
  WebKitBridge(const WebKitBridge&) = delete;
  WebKitBridge& operator=(const WebKitBridge&) = delete;

  // Channel traffic and page-lifetime tracking need the view the content manager serves.
  void bind_view(WebKitWebView* view);

  const std::shared_ptr<ResourceTable>& resources() const { return resources_; }

 private:
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  std::string caller_origin(const std::string& token) const;

  class ViewChannels;

  platform::GObjectPtr<WebKitUserContentManager> content_;
  const Dispatcher& dispatcher_;
  Settings settings_;
  std::string token_;
  // Held so the handlers can still be disconnected after the window has let the view go.
  platform::GObjectPtr<WebKitWebView> view_;
  std::shared_ptr<ResourceTable> resources_ = std::make_shared<ResourceTable>();
  std::shared_ptr<ViewChannels> channels_;
  gulong message_handler_id_ = 0;
  gulong load_handler_id_ = 0;
};

// The origin ("scheme://host[:port]") of an absolute URI, or "null" when it has none.
std::string origin_of(const char* uri);

}  // namespace sv::bridge
