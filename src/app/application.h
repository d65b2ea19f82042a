// The composition root: builds the services, the window and the tray, runs, and winds down.
#pragma once

#include <memory>
#include <vector>

#include "app/config.h"
#include "app/service.h"
#include "bridge/dispatcher.h"
#include "bridge/endpoint.h"
#include "common/worker_pool.h"
#include "platform/process.h"
#include "window/web_view.h"

namespace sv::tray {
class Tray;
}
namespace sv::http {
class HttpService;
}
namespace sv::placement {
class PlacementStore;
}
namespace sv::platform {
class InstanceGuard;
class PlacementTracking;
}  // namespace sv::platform

namespace sv::app {

class Application {
 public:
  // `launch` is how this process was started, for a restart.
  Application(Config config, platform::Launch launch);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Start-up: services in order, the main window, the tray. Any failure is fatal.
  Status start();
  // Ends the event loop after the exit event; `restart` starts a fresh copy on the way out.
  void exit(int status, bool restart = false);
  int exit_status() const { return exit_status_; }

 private:
  void register_services();
  void register_own_commands();
  Status create_main_window();
  Status create_tray();
  void run_exit_event();

  Config config_;
  platform::Launch launch_;
  WorkerPool workers_{4};
  bridge::Dispatcher dispatcher_;
  std::vector<Service> services_;
  std::shared_ptr<bridge::Endpoint> endpoint_;
  window::WebWindow main_;
  std::unique_ptr<tray::Tray> tray_;
  std::shared_ptr<http::HttpService> http_;
  std::unique_ptr<platform::InstanceGuard> guard_;
  std::unique_ptr<placement::PlacementStore> placement_;
  // Declared after the window, so it lets go of the window's signals before the window goes.
  std::unique_ptr<platform::PlacementTracking> placement_tracker_;
  bool exiting_ = false;
  int exit_status_ = 0;
};

}  // namespace sv::app
