// Values that differ between the desktop platforms but need no platform code to use: how the
// update service names this system, where the shell's own pages live, and what the page's
// Notification.permission says before anything was asked. Each platform supplies them.
#pragma once

#include <string>
#include <string_view>

namespace sv::platform {

// The operating system as the update endpoint's {{target}} and the manifest's platform keys name
// it: "linux" or "windows".
std::string_view update_target();

// The origin the shell serves its embedded pages under, for the short name `name` ("starvane"):
// "starvane://localhost" where the web view serves a scheme of our own (WebKitGTK), and
// "http://starvane.localhost" where it answers requests of a reserved host (WebView2). The bridge
// trusts calls from this origin only, and native fetch sends it as the page's Origin.
std::string private_origin(std::string_view name);

// Notification.permission as a new page sees it: "default" makes the page's facade ask the
// notification service at once; "denied" (Windows) leaves the answer to the page's first request.
std::string_view initial_notification_permission();

}  // namespace sv::platform
