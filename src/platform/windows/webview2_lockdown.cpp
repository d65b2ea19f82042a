#include "platform/windows/webview2_lockdown.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "bridge/endpoint.h"
#include "platform/windows/com_object.h"

namespace sv::platform::windows {
namespace {

// Ours to keep: editing what the page shows. Everything else (open, save, print, reload,
// inspect, share) reaches outside the app or away from its page.
bool stays_inside(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kEditing = {
      "undo", "redo", "cut", "copy", "paste", "pasteAndMatchStyle", "selectAll", "emoji"};
  return std::find(kEditing.begin(), kEditing.end(), name) != kEditing.end();
}

// Editing items only; no separators; no menu at all when nothing is left.
HRESULT trim_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  if (FAILED(args->get_MenuItems(items.out())) || !items || FAILED(items->get_Count(&count))) {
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
}

}  // namespace

Status lock_down(ICoreWebView2* view, std::string origin, HandlerRegistrations& registrations) {
  EventRegistrationToken token{};

  // Only the private origin's pages: links to the web go to the browser through the opener, and
  // anything that still tries to take the view elsewhere is refused.
  auto stay_home = [origin = std::move(origin)](ICoreWebView2*,
                                                ICoreWebView2NavigationStartingEventArgs* args) {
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
  registrations.keep(token, [view](auto t) { view->remove_NavigationStarting(t); });
  if (FAILED(view->add_FrameNavigationStarting(navigating.get(), &token))) {
    return Fail("cannot watch the web view's frames");
  }
  registrations.keep(token, [view](auto t) { view->remove_FrameNavigationStarting(t); });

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
  registrations.keep(token, [view](auto t) { view->remove_NewWindowRequested(t); });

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
  registrations.keep(token, [view](auto t) {
    if (auto view4 = query<ICoreWebView2_4>(view, IID_ICoreWebView2_4)) {
      view4->remove_DownloadStarting(t);
    }
  });

  // Camera, microphone, location, clipboard and the rest: refused without asking, as the web view
  // would otherwise ask the player over the strip and may remember the answer. Where the handler
  // cannot be added the view still asks rather than grants, so the companion goes on.
  auto permission = make_handler<ICoreWebView2PermissionRequestedEventHandler>(
      IID_ICoreWebView2PermissionRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        return S_OK;
      });
  if (SUCCEEDED(view->add_PermissionRequested(permission.get(), &token))) {
    registrations.keep(token, [view](auto t) { view->remove_PermissionRequested(t); });
  }

  if (auto view11 = query<ICoreWebView2_11>(view, IID_ICoreWebView2_11)) {
    auto menu = make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
        IID_ICoreWebView2ContextMenuRequestedEventHandler,
        [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
          return trim_menu(args);
        });
    if (SUCCEEDED(view11->add_ContextMenuRequested(menu.get(), &token))) {
      registrations.keep(token, [view](auto t) {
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
  return Ok();
}

}  // namespace sv::platform::windows
