#include "platform/conventions.h"

namespace sv::platform {

std::string_view update_target() { return "linux"; }

// WebKitGTK will not serve http itself, so the pages come from a scheme of our own.
std::string private_origin(std::string_view name) { return std::string(name) + "://localhost"; }

// The desktop's notification server never asks the user; the facade asks the shell at once.
std::string_view initial_notification_permission() { return "default"; }

}  // namespace sv::platform
