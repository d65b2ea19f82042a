// Keeps the web view on the app's own pages: nothing the page (or a drop, or a menu) does takes
// it elsewhere, opens a window, or saves a file.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace sv::platform::gtk {

// Connects the view's policy, window, menu and download handlers; `local_origin` is the only
// origin its frames may show. The handlers live as long as the view and its context.
void lock_down(WebKitWebContext* context, WebKitWebView* view, std::string local_origin);

}  // namespace sv::platform::gtk
