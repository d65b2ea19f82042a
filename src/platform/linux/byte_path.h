// The private origin's byte path on WebKitGTK (bridge/wire.h): requests of the shell's own scheme
// under wire::kBytePath are answered by the bridge's endpoint, streamed bodies included.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "bridge/endpoint.h"

namespace sv::platform::gtk {

// Answers one such request of `view`'s page, now or, for a body, as the page reads it.
void serve_byte_path(WebKitURISchemeRequest* request, WebKitWebView* view,
                     bridge::Endpoint& endpoint);

}  // namespace sv::platform::gtk
