/*
 * Sets up a web view on an existing controller and passes the window's calls on to it until it is
 * closed. Setting up goes step by step: settings, lockdown, message transport, page serving, then
 * scripts. The first step to fail returns its error and drops the half-built host, whose
 * destructor closes what was already connected. The steps share one list of event handlers, which
 * closing empties before it lets the view go.
 */
#include "platform/windows/webview2_host.h"

#include <optional>

#include "platform/windows/com_object.h"
#include "platform/windows/message_wait.h"
#include "platform/windows/webview2_lockdown.h"
#include "platform/windows/webview2_serving.h"
#include "platform/windows/webview2_settings.h"
#include "platform/windows/webview2_transport.h"
#include "platform/windows/wide.h"

namespace sv::platform::windows {
namespace {

// A script is in place for the next document only once the view has answered its registration:
// the first page is loaded after every answer is in.
Status add_page_scripts(ICoreWebView2* view, const std::vector<std::string>& scripts) {
  struct Answers {
    std::size_t count = 0;
    std::optional<std::string> failed;
  };
  // Shared: an answer may come after a failed start-up has stopped waiting.
  auto answers = std::make_shared<Answers>();
  // One handler object serves every registration, so two scripts bring the count to 2.
  auto answered = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
      [answers](HRESULT result, LPCWSTR) {
        // Only the first failure's text is kept. A failed answer is still counted below, or the
        // wait would run on until its time limit.
        if (FAILED(result) && !answers->failed) {
          answers->failed =
              error_text("cannot add the page scripts to the web view", static_cast<DWORD>(result));
        }
        ++answers->count;
        return S_OK;
      });
  for (const auto& script : scripts) {
    if (FAILED(view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), answered.get()))) {
      return Fail("cannot add the page scripts to the web view");
    }
  }
  // With no scripts the condition holds from the start, as 0 equals 0.
  if (auto waited =
          wait_for_answer([&] { return answers->count == scripts.size(); },
                          "the web view did not take the page scripts within a minute",
                          "the program was asked to end while the web view was being made");
      !waited) {
    return waited.error();
  }
  if (answers->failed) return Fail(*answers->failed);
  return Ok();
}

}  // namespace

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
  // A success code with a null view counts as failure too, since the steps below use the pointer
  // unchecked.
  if (FAILED(controller->get_CoreWebView2(host->view_.out())) || !host->view_) {
    return Fail("the web view's controller has no web view");
  }
  ICoreWebView2* view = host->view_.get();
  if (auto applied = apply_view_settings(view, controller); !applied) return applied.error();
  if (auto locked = lock_down(view, host->settings_.origin, host->handlers_); !locked) {
    return locked.error();
  }
  // Without an endpoint the transport stays null, and the serving step is given that null. With
  // one, it must be attached first, because serving takes it as an argument.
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
  if (auto added = add_page_scripts(view, host->settings_.scripts); !added) return added.error();
  return host;
}

WebView2Host::~WebView2Host() { close(); }

void WebView2Host::load(const std::string& uri) {
  // After closing, the view is null and the call does nothing; the other forwarding methods guard
  // themselves the same way.
  if (view_) view_->Navigate(widen(uri).c_str());
}

void WebView2Host::evaluate_script(const std::string& script) {
  // No completion handler is passed, so the script's result is dropped.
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
  // The flag is set before any work, so the destructor's call after an explicit close returns at
  // once.
  if (std::exchange(closed_, true)) return;
  // Handlers come off while the view and controller are still held; the references are released
  // last.
  handlers_.remove_all();
  if (transport_) transport_->detach();
  if (controller_) controller_->Close();
  view_.reset();
  controller_.reset();
  environment_.reset();
}

}  // namespace sv::platform::windows
