// The web view's settings: script and messages on; the browser's own features (tools, zoom,
// autofill, accelerators, error pages, drops) off; a see-through background.
#pragma once

#include <WebView2.h>

#include "common/result.h"

namespace sv::platform::windows {

Status apply_view_settings(ICoreWebView2* view, ICoreWebView2Controller* controller);

}  // namespace sv::platform::windows
