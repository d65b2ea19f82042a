#include "platform/windows/webview2_host.h"

#include <algorithm>
#include <array>

#include "assets/asset_table.h"
#include "bridge/wire.h"
#include "platform/windows/com_object.h"
#include "platform/windows/read_stream.h"
#include "platform/windows/webview2_transport.h"
#include "platform/windows/wide.h"

namespace sv::platform::windows {
namespace {

// A text the web view handed out, as UTF-8; the web view's copy is freed.
std::string take(LPWSTR text) {
  if (!text) return {};
  std::string utf8 = narrow(text);
  ::CoTaskMemFree(text);
  return utf8;
}

// The path of an address of the private origin, without query or fragment.
std::string path_of(std::string_view uri, std::string_view origin) {
  std::string_view rest = uri.substr(std::min(origin.size(), uri.size()));
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest);
}

// Ours to keep: editing what the page shows. Everything else (open, save, print, reload,
// inspect, share) reaches outside the app or away from its page.
bool stays_inside(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kEditing = {
      "undo", "redo", "cut", "copy", "paste", "pasteAndMatchStyle", "selectAll", "emoji"};
  return std::find(kEditing.begin(), kEditing.end(), name) != kEditing.end();
}

// The request's body, up to one byte past the bridge's limit so that the limit's own check sees
// an oversized one.
std::optional<bridge::Bytes> read_content(ICoreWebView2WebResourceRequest* request) {
  ComPtr<IStream> content;
  if (FAILED(request->get_Content(content.out())) || !content) return std::nullopt;
  bridge::Bytes body;
  std::array<std::uint8_t, 64 * 1024> buffer;
  while (body.size() <= bridge::wire::kMaxBodyBytes) {
    ULONG read = 0;
    const HRESULT result = content->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &read);
    if (FAILED(result)) break;
    body.insert(body.end(), buffer.begin(), buffer.begin() + read);
    if (read == 0 || result == S_FALSE) break;
  }
  return body;
}

struct Answer {
  int status = 200;
  std::string reason = "OK";
  std::string headers;  // "Name: value" lines joined by CRLF
  ComPtr<IStream> body;
};

Answer plain(int status, std::string reason, std::string text) {
  return {status, std::move(reason), "Content-Type: text/plain; charset=utf-8",
          bytes_stream(std::move(text))};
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
  if (FAILED(controller->get_CoreWebView2(host->view_.out())) || !host->view_) {
    return Fail("the web view's controller has no web view");
  }
  if (endpoint) {
    host->transport_ = std::make_shared<WebView2Transport>(host->view_.get(), endpoint);
    endpoint->connect(host->transport_);
  }
  if (auto applied = host->apply_settings(); !applied) return applied.error();
  if (auto connected = host->connect_handlers(); !connected) return connected.error();
  for (const auto& script : host->settings_.scripts) {
    if (FAILED(host->view_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), nullptr))) {
      return Fail("cannot add the page scripts to the web view");
    }
  }
  const std::wstring filter = widen(host->settings_.origin + "/*");
  if (FAILED(host->view_->AddWebResourceRequestedFilter(filter.c_str(),
                                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL))) {
    return Fail("cannot serve the private origin in the web view");
  }
  return host;
}

WebView2Host::~WebView2Host() { close(); }

Status WebView2Host::apply_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(settings.out())) || !settings) {
    return Fail("cannot read the web view's settings");
  }
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  // Editing menus only: the rest is taken out where the menu is asked for.
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  // An error page would paint an opaque page over the see-through strip.
  settings->put_IsBuiltInErrorPageEnabled(FALSE);
  // Each of these came with a later runtime: a runtime without one has nothing to turn off.
  if (auto more = query<ICoreWebView2Settings3>(settings.get(), IID_ICoreWebView2Settings3)) {
    more->put_AreBrowserAcceleratorKeysEnabled(FALSE);  // reload, find, print, history, ...
  }
  if (auto more = query<ICoreWebView2Settings4>(settings.get(), IID_ICoreWebView2Settings4)) {
    more->put_IsPasswordAutosaveEnabled(FALSE);
    more->put_IsGeneralAutofillEnabled(FALSE);
  }
  if (auto more = query<ICoreWebView2Settings5>(settings.get(), IID_ICoreWebView2Settings5)) {
    more->put_IsPinchZoomEnabled(FALSE);
  }
  if (auto more = query<ICoreWebView2Settings6>(settings.get(), IID_ICoreWebView2Settings6)) {
    more->put_IsSwipeNavigationEnabled(FALSE);
  }

  // Where the page paints nothing the desktop shows through.
  auto controller2 =
      query<ICoreWebView2Controller2>(controller_.get(), IID_ICoreWebView2Controller2);
  if (!controller2 ||
      FAILED(controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0}))) {
    return Fail("this WebView2 Runtime cannot draw a transparent background");
  }
  // Files dropped on the window are not the page's business.
  if (auto controller4 =
          query<ICoreWebView2Controller4>(controller_.get(), IID_ICoreWebView2Controller4)) {
    controller4->put_AllowExternalDrop(FALSE);
  }
  // Visible even while the window is hidden: the page's timers keep their periods.
  controller_->put_IsVisible(TRUE);
  return Ok();
}

void WebView2Host::keep(EventRegistrationToken token,
                        std::function<void(EventRegistrationToken)> remove) {
  disconnect_.push_back([token, remove = std::move(remove)] { remove(token); });
}

Status WebView2Host::connect_handlers() {
  ICoreWebView2* view = view_.get();
  EventRegistrationToken token{};
  const std::string origin = settings_.origin;

  // Only the private origin's pages: links to the web go to the browser through the opener, and
  // anything that still tries to take the view elsewhere is refused.
  auto stay_home = [origin](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri)) || bridge::origin_of(take(uri)) != origin) {
      args->put_Cancel(TRUE);
    }
    return S_OK;
  };
  auto navigating = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler, stay_home);
  if (FAILED(view->add_NavigationStarting(navigating.get(), &token))) {
    return Fail("cannot watch the web view's navigation");
  }
  keep(token, [view](auto t) { view->remove_NavigationStarting(t); });
  if (FAILED(view->add_FrameNavigationStarting(navigating.get(), &token))) {
    return Fail("cannot watch the web view's frames");
  }
  keep(token, [view](auto t) { view->remove_FrameNavigationStarting(t); });

  // window.open and target=_blank get no window; the page sees null.
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);
        return S_OK;
      });
  if (FAILED(view->add_NewWindowRequested(new_window.get(), &token))) {
    return Fail("cannot refuse new windows in the web view");
  }
  keep(token, [view](auto t) { view->remove_NewWindowRequested(t); });

  // Whatever starts a download saves nothing, and shows no download list.
  auto view4 = query<ICoreWebView2_4>(view, IID_ICoreWebView2_4);
  if (!view4) return Fail("this WebView2 Runtime cannot refuse downloads");
  auto download = make_handler<ICoreWebView2DownloadStartingEventHandler>(
      IID_ICoreWebView2DownloadStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        args->put_Cancel(TRUE);
        args->put_Handled(TRUE);
        return S_OK;
      });
  if (FAILED(view4->add_DownloadStarting(download.get(), &token))) {
    return Fail("cannot refuse downloads in the web view");
  }
  keep(token, [view](auto t) {
    if (auto view4 = query<ICoreWebView2_4>(view, IID_ICoreWebView2_4)) {
      view4->remove_DownloadStarting(t);
    }
  });

  // Editing items only; no separators; no menu at all when nothing is left.
  if (auto view11 = query<ICoreWebView2_11>(view, IID_ICoreWebView2_11)) {
    auto menu = make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
        IID_ICoreWebView2ContextMenuRequestedEventHandler,
        [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
          ComPtr<ICoreWebView2ContextMenuItemCollection> items;
          UINT32 count = 0;
          if (FAILED(args->get_MenuItems(items.out())) || !items ||
              FAILED(items->get_Count(&count))) {
            args->put_Handled(TRUE);
            return S_OK;
          }
          for (UINT32 index = count; index-- > 0;) {
            ComPtr<ICoreWebView2ContextMenuItem> item;
            COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
            LPWSTR name = nullptr;
            bool keep_item = SUCCEEDED(items->GetValueAtIndex(index, item.out())) && item &&
                             SUCCEEDED(item->get_Kind(&kind)) &&
                             kind != COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR &&
                             SUCCEEDED(item->get_Name(&name)) && stays_inside(take(name));
            if (!keep_item) items->RemoveValueAtIndex(index);
          }
          if (FAILED(items->get_Count(&count)) || count == 0) args->put_Handled(TRUE);
          return S_OK;
        });
    if (SUCCEEDED(view11->add_ContextMenuRequested(menu.get(), &token))) {
      keep(token, [view](auto t) {
        if (auto view11 = query<ICoreWebView2_11>(view, IID_ICoreWebView2_11)) {
          view11->remove_ContextMenuRequested(t);
        }
      });
    }
  } else {
    // A runtime too old to filter the menu gets none.
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view->get_Settings(settings.out())) && settings) {
      settings->put_AreDefaultContextMenusEnabled(FALSE);
    }
  }

  auto resources = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        serve(args);
        return S_OK;
      });
  if (FAILED(view->add_WebResourceRequested(resources.get(), &token))) {
    return Fail("cannot serve the private origin in the web view");
  }
  keep(token, [view](auto t) { view->remove_WebResourceRequested(t); });

  if (transport_) {
    std::weak_ptr<WebView2Transport> weak = transport_;
    auto message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        IID_ICoreWebView2WebMessageReceivedEventHandler,
        [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          auto transport = weak.lock();
          if (!transport) return S_OK;
          LPWSTR source = nullptr;
          LPWSTR text = nullptr;
          args->get_Source(&source);
          // Anything but text is no call; the endpoint answers it as malformed.
          const bool is_text = SUCCEEDED(args->TryGetWebMessageAsString(&text)) && text;
          transport->receive(is_text ? take(text) : std::string("\x01"), take(source));
          return S_OK;
        });
    if (FAILED(view->add_WebMessageReceived(message.get(), &token))) {
      return Fail("cannot receive the page's bridge calls");
    }
    keep(token, [view](auto t) { view->remove_WebMessageReceived(t); });

    // Whatever the old document held goes with it, before the new one's scripts run.
    auto loading = make_handler<ICoreWebView2ContentLoadingEventHandler>(
        IID_ICoreWebView2ContentLoadingEventHandler,
        [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
          if (auto transport = weak.lock()) transport->page_changed();
          return S_OK;
        });
    if (FAILED(view->add_ContentLoading(loading.get(), &token))) {
      return Fail("cannot follow the web view's pages");
    }
    keep(token, [view](auto t) { view->remove_ContentLoading(t); });
  }
  return Ok();
}

void WebView2Host::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.out())) || !request) return;
  LPWSTR raw_uri = nullptr;
  LPWSTR raw_method = nullptr;
  if (FAILED(request->get_Uri(&raw_uri))) return;
  const std::string uri = take(raw_uri);
  const std::string method = SUCCEEDED(request->get_Method(&raw_method)) ? take(raw_method) : "GET";
  // Not ours: the web view goes on as it would.
  if (bridge::origin_of(uri) != settings_.origin) return;
  std::string path = path_of(uri, settings_.origin);

  Answer answer;
  if (bridge::wire::is_byte_path(path)) {
    if (!transport_) {
      answer = plain(404, "Not Found", "no bridge");
    } else {
      LPWSTR page = nullptr;
      view_->get_Source(&page);
      bridge::PrivateResponse served = transport_->serve({.method = method,
                                                          .path = path,
                                                          .page_uri = take(page),
                                                          .body = read_content(request.get())});
      answer.status = served.status;
      answer.reason = served.reason;
      // Each answer of the byte path is read once, by the page that asked.
      answer.headers = "Content-Type: " + served.content_type + "\r\nCache-Control: no-store";
      answer.body = served.stream
                        ? body_stream(std::move(served.stream))
                        : bytes_stream(std::string(served.bytes.begin(), served.bytes.end()));
    }
  } else if (method != "GET" && method != "HEAD") {
    answer = plain(405, "Method Not Allowed", "the app's files are only read");
  } else {
    if (path.empty() || path == "/") path = "/index.html";
    const auto* entry = assets::find_asset(assets::view_assets(), path);
    auto contents = entry ? assets::asset_contents(*entry) : Result<std::string>(Fail("not found"));
    if (!contents) {
      answer = plain(404, "Not Found", path + ": " + contents.error().message);
    } else {
      answer.headers = "Content-Type: " + std::string(entry->mime_type);
      if (entry->mime_type.starts_with("text/html")) {
        answer.headers += "\r\nContent-Security-Policy: " + settings_.content_security_policy;
      }
      answer.body = bytes_stream(std::move(*contents));
    }
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (FAILED(environment_->CreateWebResourceResponse(
          answer.body.get(), answer.status, widen(answer.reason).c_str(),
          widen(answer.headers).c_str(), response.out())) ||
      !response) {
    return;
  }
  args->put_Response(response.get());
}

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
  for (auto& disconnect : disconnect_) disconnect();
  disconnect_.clear();
  if (transport_) transport_->detach();
  if (controller_) controller_->Close();
  view_.reset();
  controller_.reset();
  environment_.reset();
}

}  // namespace sv::platform::windows
