/*
 * Joins the application identifier to GLib's per-user base folders, and creates a folder on
 * request, reporting failure as a Status.
 */
#include "platform/paths.h"

#include <glib.h>

#include <system_error>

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

Status ensure_private_dir(const std::filesystem::path& dir) {
  // A folder that already exists counts as success and keeps its mode; 0700 applies only to those
  // created here.
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    return Fail("cannot create " + dir.string() + ": " + std::generic_category().message(errno));
  }
  return Ok();
}

}  // namespace sv::platform
