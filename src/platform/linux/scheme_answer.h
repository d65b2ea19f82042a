// The private origin on WebKitGTK: a request of the shell's scheme goes to the portable origin
// (bridge/private_origin.h) as it came, and its answer comes back as WebKit's response.
#pragma once

#include <webkit2/webkit2.h>

#include "bridge/private_origin.h"

namespace sv::platform::gtk {

// Answers `request`, now or once the origin has the answer. Only requests from `view` carry the
// address of the page that asked.
void answer_scheme_request(WebKitURISchemeRequest* request, WebKitWebView* view,
                           const bridge::PrivateOrigin& origin);

}  // namespace sv::platform::gtk
