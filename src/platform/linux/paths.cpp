/*
 * Joins the app id onto GLib's per-user config, data and cache folders; the paths are only
 * computed, and no folder is created here.
 */
#include "platform/paths.h"

#include <glib.h>

namespace sv::platform {

std::filesystem::path config_dir(const std::string& app_id) {
  return std::filesystem::path(g_get_user_config_dir()) / app_id;
}

std::filesystem::path data_dir(const std::string& app_id) {
  return std::filesystem::path(g_get_user_data_dir()) / app_id;
}

std::filesystem::path cache_dir(const std::string& app_id) {
  return std::filesystem::path(g_get_user_cache_dir()) / app_id;
}

}  // namespace sv::platform
