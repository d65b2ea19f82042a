#include "platform/linux/autostart_linux.h"

#include <glib.h>

namespace sv::platform {

std::filesystem::path autostart_folder() {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart";
}

Result<std::filesystem::path> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Fail("cannot find the running executable: " + error.message());
  return path;
}

}  // namespace sv::platform
