// The application's configuration: compiled in, read once at start.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "updater/updater.h"
#include "window/window.h"

namespace sv::app {

struct Config {
  std::string product_name = "Starvane Companion";
  std::string version;
  std::string app_id;
  std::string backend_url;
  std::string game_domain;
  std::string update_pubkey;
  std::string installer_kind;
  // Installs a verified update package, whose path is appended as the last argument.
  std::vector<std::string> deb_installer;
  // Test builds only: lets WebKitWebDriver drive the web view when it started the process.
  bool automation = false;
  // Names the origin the shell serves its own pages under, from memory: the URI scheme where the
  // web view serves one of ours, the host under ".localhost" where it answers http requests.
  std::string scheme = "starvane";
  std::string local_origin;  // platform::private_origin(scheme)
  // The page's Notification.permission before it has asked (platform).
  std::string notification_permission;
  // The update endpoint's {{target}} (platform).
  std::string update_target;
  std::string start_page = "index.html";
  window::WindowSettings window;
  std::string tray_id = "sv-tray";
};

// Runs on the main thread: the configuration is a handful of compiled-in strings and needs
// nothing of a thread of its own.
Result<Config> build_config();

// What the update check needs of the configuration: where to ask, as what, and whose key signs.
updater::UpdaterSettings update_settings(const Config& config);

}  // namespace sv::app
