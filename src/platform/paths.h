// Per-user folders named by the application identifier.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace sv::platform {

// $XDG_CONFIG_HOME/<app id>: small settings such as the window position.
std::filesystem::path config_dir(const std::string& app_id);
// $XDG_DATA_HOME/<app id>: cookies, the web view's storage.
std::filesystem::path data_dir(const std::string& app_id);
// $XDG_CACHE_HOME/<app id>
std::filesystem::path cache_dir(const std::string& app_id);

// Creates the folder (and parents) readable only by the user.
Status ensure_private_dir(const std::filesystem::path& dir);

}  // namespace sv::platform
