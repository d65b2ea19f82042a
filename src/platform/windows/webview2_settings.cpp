#include "platform/windows/webview2_settings.h"

#include "platform/windows/com_object.h"

namespace sv::platform::windows {

Status apply_view_settings(ICoreWebView2* view, ICoreWebView2Controller* controller) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(settings.out())) || !settings) {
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
  auto controller2 = query<ICoreWebView2Controller2>(controller, IID_ICoreWebView2Controller2);
  if (!controller2 ||
      FAILED(controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0}))) {
    return Fail("this WebView2 Runtime cannot draw a transparent background");
  }
  // Files dropped on the window are not the page's business.
  if (auto controller4 =
          query<ICoreWebView2Controller4>(controller, IID_ICoreWebView2Controller4)) {
    controller4->put_AllowExternalDrop(FALSE);
  }
  // Visible even while the window is hidden: the page's timers keep their periods.
  controller->put_IsVisible(TRUE);
  return Ok();
}

}  // namespace sv::platform::windows
