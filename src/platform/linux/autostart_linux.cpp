#include "platform/linux/autostart_linux.h"

#include <glib.h>

#include "platform/linux/autostart_entry.h"

namespace sv::platform {

std::filesystem::path autostart_folder() {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart";
}

std::unique_ptr<LaunchAtLogin> make_launch_at_login(LaunchAtLoginSettings settings) {
  // The icon is named after the application identifier, like the entry itself.
  return std::make_unique<AutostartEntry>(
      autostart_folder(), settings.app_id,
      EntrySettings{std::move(settings.product_name), settings.executable.string(),
                    settings.app_id});
}

}  // namespace sv::platform
