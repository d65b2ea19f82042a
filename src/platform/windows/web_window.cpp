// The main window with its web view, for the application to create at start-up.
#include <objbase.h>

#include "platform/conventions.h"
#include "platform/windows/main_window.h"
#include "platform/windows/webview2_host.h"
#include "platform/windows/webview2_runtime.h"
#include "platform/windows/wide.h"
#include "window/web_view.h"

namespace sv::window {

Result<WebWindow> create_web_window(const WindowSettings& window, const WebViewSettings& view,
                                    std::shared_ptr<bridge::Endpoint> endpoint) {
  using namespace platform::windows;
  // Before any window: without a runtime there is nothing to show, only the reason.
  auto loader = load_webview2_loader();
  if (!loader) return loader.error();
  if (auto runtime = find_runtime(*loader); !runtime) return runtime.error();

  // The web view lives in a single-threaded apartment on the main thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com))
    return Fail(error_text("cannot prepare COM for the web view", static_cast<DWORD>(com)));

  auto main = MainWindow::create(window);
  if (!main) return main.error();
  auto created =
      create_web_view(loader->create_environment, user_data_folder(view), (*main)->native_handle());
  if (!created) return created.error();

  HostSettings settings{.origin = platform::private_origin(view.scheme),
                        .content_security_policy = view.content_security_policy,
                        .scripts = {}};
  if (endpoint) {
    auto script = endpoint->page_script();
    if (!script) return script.error();
    settings.scripts.push_back(std::move(*script));
  }
  auto host = WebView2Host::attach(created->environment.get(), created->controller.get(),
                                   std::move(settings), std::move(endpoint));
  if (!host) return host.error();
  (*main)->set_content(host->get());
  (*main)->show_and_focus();
  return WebWindow{std::move(*host), std::move(*main)};
}

}  // namespace sv::window
