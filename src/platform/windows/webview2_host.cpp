#include "platform/windows/webview2_host.h"

#include "platform/windows/com_object.h"
#include "platform/windows/webview2_lockdown.h"
#include "platform/windows/webview2_serving.h"
#include "platform/windows/webview2_settings.h"
#include "platform/windows/webview2_transport.h"
#include "platform/windows/wide.h"

namespace sv::platform::windows {

std::filesystem::path user_data_folder(const window::WebViewSettings& view) {
  return view.data_dir / "WebView2";
}

Result<std::unique_ptr<WebView2Host>> WebView2Host::attach(
    ICoreWebView2Environment* environment, ICoreWebView2Controller* controller,
    HostSettings settings, std::shared_ptr<bridge::Endpoint> endpoint) {
  std::unique_ptr<WebView2Host> host(new WebView2Host());
  host->settings_ = std::move(settings);
  host->environment_ = share(environment);
  host->controller_ = share(controller);
  if (FAILED(controller->get_CoreWebView2(host->view_.out())) || !host->view_) {
    return Fail("the web view's controller has no web view");
  }
  ICoreWebView2* view = host->view_.get();
  if (auto applied = apply_view_settings(view, controller); !applied) return applied.error();
  if (auto locked = lock_down(view, host->settings_.origin, host->handlers_); !locked) {
    return locked.error();
  }
  if (endpoint) {
    auto transport = WebView2Transport::attach(view, std::move(endpoint), host->handlers_);
    if (!transport) return transport.error();
    host->transport_ = std::move(*transport);
  }
  if (auto served = serve_private_origin(
          environment, view, {host->settings_.origin, host->settings_.content_security_policy},
          host->transport_, host->handlers_);
      !served) {
    return served.error();
  }
  for (const auto& script : host->settings_.scripts) {
    if (FAILED(view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), nullptr))) {
      return Fail("cannot add the page scripts to the web view");
    }
  }
  return host;
}

WebView2Host::~WebView2Host() { close(); }

void WebView2Host::load(const std::string& uri) {
  if (view_) view_->Navigate(widen(uri).c_str());
}

void WebView2Host::evaluate_script(const std::string& script) {
  if (view_) view_->ExecuteScript(widen(script).c_str(), nullptr);
}

void WebView2Host::fit(const RECT& client) {
  if (controller_) controller_->put_Bounds(client);
}

void WebView2Host::window_moved() {
  // Pop-ups the view draws itself (a select's list) follow the window.
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView2Host::take_focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2Host::close() {
  if (std::exchange(closed_, true)) return;
  handlers_.remove_all();
  if (transport_) transport_->detach();
  if (controller_) controller_->Close();
  view_.reset();
  controller_.reset();
  environment_.reset();
}

}  // namespace sv::platform::windows
