// Per-user folders named by the application identifier.
#pragma once

#include <filesystem>
#include <string>

namespace sv::platform {

// $XDG_CONFIG_HOME/<app id>: small settings such as the window position.
std::filesystem::path config_dir(const std::string& app_id);
// $XDG_DATA_HOME/<app id>: cookies, the web view's storage.
std::filesystem::path data_dir(const std::string& app_id);
// $XDG_CACHE_HOME/<app id>
std::filesystem::path cache_dir(const std::string& app_id);

}  // namespace sv::platform
