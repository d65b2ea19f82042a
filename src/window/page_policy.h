// What the app's own page may load and reach, sent with it as its Content-Security-Policy.
#pragma once

#include <string>
#include <string_view>

namespace sv::window {

// Scripts, styles, fonts and images from the page's own origin only (images also as data:),
// nothing inline and no eval; no plug-ins, frames, workers or form posts; network access only to
// the live channel's WebSocket on the backend (`backend_url`, http → ws, https → wss). REST
// calls go through the bridge and need no entry here.
std::string content_security_policy(std::string_view backend_url);

}  // namespace sv::window
