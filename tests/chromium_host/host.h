// The shell minus the window: the real endpoint, command set and permission set, native fetch,
// the update check, notices and the opener, with recording stand-ins where a desktop would be.
#pragma once

#include <memory>
#include <string>

#include "app/config.h"
#include "bridge/dispatcher.h"
#include "bridge/endpoint.h"
#include "common/worker_pool.h"
#include "http/http_service.h"
#include "origin_server.h"
#include "tray/tray.h"
#include "updater/updater.h"
#include "window/window.h"

namespace sv::chromium_host {

class Host {
 public:
  // Serves on `server`, whose origin is the configuration's local origin.
  static Result<std::unique_ptr<Host>> start(app::Config config,
                                             std::unique_ptr<OriginServer> server);
  ~Host();

  const std::string& origin() const { return server_->origin(); }
  // The script WebView2 would run at the start of every document; it carries the call token.
  Result<std::string> page_script() const { return endpoint_->page_script(); }

 private:
  explicit Host(app::Config config);
  Status register_commands();

  app::Config config_;
  WorkerPool workers_{4};
  bridge::Dispatcher dispatcher_;
  std::unique_ptr<window::Window> window_;
  std::unique_ptr<tray::Tray> tray_;
  std::shared_ptr<http::HttpService> http_;
  std::shared_ptr<updater::Updater> updater_;
  std::shared_ptr<bridge::Endpoint> endpoint_;
  std::shared_ptr<PageCarrier> carrier_;
  std::unique_ptr<OriginServer> server_;
};

}  // namespace sv::chromium_host
