// Where launch at login lives on a Linux desktop, and what it launches.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace sv::platform {

// $XDG_CONFIG_HOME/autostart, which desktop sessions read at login.
std::filesystem::path autostart_folder();

// The absolute path of the running executable. Resolve it at start-up: after a package upgrade
// the kernel's link names a deleted file.
Result<std::filesystem::path> running_executable();

}  // namespace sv::platform
