// Keeps the web view on the app's own pages: nothing the page (or a menu) does takes it
// elsewhere, opens a window, saves a file, or gets a permission.
#pragma once

#include <WebView2.h>

#include <string>

#include "common/result.h"
#include "platform/windows/webview2_events.h"

namespace sv::platform::windows {

// Connects the navigation, window, download, permission and menu handlers; `origin` is the only
// origin its frames may show.
Status lock_down(ICoreWebView2* view, std::string origin, HandlerRegistrations& registrations);

}  // namespace sv::platform::windows
