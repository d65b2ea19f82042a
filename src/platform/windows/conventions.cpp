#include "platform/conventions.h"

namespace sv::platform {

std::string_view update_target() { return "windows"; }

// WebView2 answers requests of a reserved host under ".localhost" from the shell, which keeps the
// page a secure context without a network listener.
std::string private_origin(std::string_view name) {
  return "http://" + std::string(name) + ".localhost";
}

// The page asks once, on its first notice; the service then answers "granted" without asking the
// player.
std::string_view initial_notification_permission() { return "denied"; }

}  // namespace sv::platform
