// Where launch at login lives on a Linux desktop.
#pragma once

#include <filesystem>

namespace sv::platform {

// $XDG_CONFIG_HOME/autostart, which desktop sessions read at login.
std::filesystem::path autostart_folder();

}  // namespace sv::platform
