// The bridge's transport on WebView2. The page posts each call's text with
// chrome.webview.postMessage; the answer goes back as a message framed with the call's id
// (bridge/wire.h), since a posted message has no reply of its own. Channel traffic runs as script
// in the page; the byte path's requests arrive as requests of the private origin.
#pragma once

#include <WebView2.h>

#include <memory>
#include <string>
#include <string_view>

#include "bridge/endpoint.h"
#include "common/result.h"
#include "platform/windows/com_ptr.h"
#include "platform/windows/webview2_events.h"

namespace sv::platform::windows {

class WebView2Transport final : public bridge::Transport,
                                public std::enable_shared_from_this<WebView2Transport> {
 public:
  // Connects `endpoint` to the view's messages and pages.
  static Result<std::shared_ptr<WebView2Transport>> attach(
      ICoreWebView2* view, std::shared_ptr<bridge::Endpoint> endpoint,
      HandlerRegistrations& registrations);
  WebView2Transport(ICoreWebView2* view, std::shared_ptr<bridge::Endpoint> endpoint);

  void evaluate(const std::string& script) override;
  // A text the page at `source` posted.
  void receive(std::string_view message, std::string_view source);
  // The endpoint whose byte path the private origin serves.
  std::weak_ptr<bridge::Endpoint> endpoint() const { return endpoint_; }
  // A new document replaced the old one.
  void page_changed();
  // Answers that arrive later reach no page.
  void detach();

 private:
  ComPtr<ICoreWebView2> view_;
  std::shared_ptr<bridge::Endpoint> endpoint_;
};

}  // namespace sv::platform::windows
