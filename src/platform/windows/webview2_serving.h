// The private origin in the web view: its requests answered from the embedded files and the
// bridge's byte path.
#pragma once

#include <WebView2.h>

#include <memory>
#include <string>

#include "common/result.h"
#include "platform/windows/webview2_events.h"

namespace sv::platform::windows {

class WebView2Transport;

struct ServingSettings {
  std::string origin;  // "http://<name>.localhost"
  // Sent with every page of the origin.
  std::string content_security_policy;
};

// Filters the origin's requests to a handler that answers them; `transport` may be null (no
// bridge, so no byte path).
Status serve_private_origin(ICoreWebView2Environment* environment, ICoreWebView2* view,
                            ServingSettings settings, std::shared_ptr<WebView2Transport> transport,
                            HandlerRegistrations& registrations);

}  // namespace sv::platform::windows
