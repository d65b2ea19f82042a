// The application's configuration: compiled in, read once at start.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace sv::app {

struct WindowSettings {
  std::string label = "main";
  std::string title = "Starvane Companion";
  std::string start_page = "index.html";
  int width = 400;  // logical pixels, fixed
  int min_height = 40;
  int initial_height = 40;
  bool always_on_top = true;
};

struct Config {
  std::string product_name = "Starvane Companion";
  std::string version;
  std::string app_id;
  std::string backend_url;
  std::string website_url;
  std::string game_domain;
  std::string update_pubkey;
  std::string installer_kind;
  // Installs a verified update package, whose path is appended as the last argument.
  std::vector<std::string> deb_installer;
  // Test builds only: lets WebKitWebDriver drive the web view when it started the process.
  bool automation = false;
  // The shell serves its own pages from memory under this scheme and host.
  std::string scheme = "starvane";
  std::string local_origin;  // scheme + "://localhost"
  WindowSettings window;
  std::string tray_id = "sv-tray";
};

Result<Config> build_config();

// Builds the configuration on a thread of its own with an 8 MiB stack and waits for it.
Result<Config> build_config_on_own_thread();

}  // namespace sv::app
