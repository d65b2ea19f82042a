// The operations the application serves itself rather than through a service: ending or restarting
// the process, releasing a resource, the tray's status text.
#pragma once

#include <functional>
#include <string>

#include "bridge/dispatcher.h"

namespace sv::app {

struct AppActions {
  // Winds the program down with `status`; `restart` starts a fresh copy on the way out.
  std::function<void(int status, bool restart)> exit;
  // Shows the page's summary on the tray, where there is one.
  std::function<void(const std::string& tooltip)> set_tray_status;
};

void register_app_commands(bridge::Dispatcher& dispatcher, AppActions actions);

}  // namespace sv::app
