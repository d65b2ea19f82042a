// The web view host on WebView2: puts together the view's settings (webview2_settings.h), what the
// page may and may not do (webview2_lockdown.h), the private origin (webview2_serving.h) and the
// bridge's messages both ways (webview2_transport.h). It works on the SDK's interfaces only, so it
// can be driven by any object that implements them.
#pragma once

#include <WebView2.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/endpoint.h"
#include "common/result.h"
#include "platform/windows/com_ptr.h"
#include "platform/windows/main_window.h"
#include "platform/windows/webview2_events.h"
#include "window/web_view.h"

namespace sv::platform::windows {

struct HostSettings {
  std::string origin;  // the private origin, "http://<name>.localhost"
  // Sent with every page of the private origin.
  std::string content_security_policy;
  // Run at the creation of every document, in this order, before the page's own scripts.
  std::vector<std::string> scripts;
};

class WebView2Transport;

class WebView2Host final : public window::WebView, public WindowContent {
 public:
  // Applies the settings and connects every handler; the first page is loaded by load().
  // `endpoint` may be null (no bridge).
  static Result<std::unique_ptr<WebView2Host>> attach(ICoreWebView2Environment* environment,
                                                      ICoreWebView2Controller* controller,
                                                      HostSettings settings,
                                                      std::shared_ptr<bridge::Endpoint> endpoint);
  ~WebView2Host();
  WebView2Host(const WebView2Host&) = delete;
  WebView2Host& operator=(const WebView2Host&) = delete;

  void load(const std::string& uri) override;
  void evaluate_script(const std::string& script) override;

  void fit(const RECT& client) override;
  void window_moved() override;
  void take_focus() override;
  // Disconnects every handler and closes the controller; calls that answer later reach nothing.
  void close() override;

 private:
  WebView2Host() = default;

  HostSettings settings_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  std::shared_ptr<WebView2Transport> transport_;
  HandlerRegistrations handlers_;
  bool closed_ = false;
};

// The user data folder under the per-user data folder (`data_dir` of the view's settings).
std::filesystem::path user_data_folder(const window::WebViewSettings& view);

}  // namespace sv::platform::windows
