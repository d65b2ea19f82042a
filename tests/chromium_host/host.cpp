/*
 * Puts the shell's services together around one dispatcher, with recorders in place of window,
 * tray, installer, opener and notifier. Host::start prepares the data folder, registers the
 * commands, builds the endpoint on the dispatcher and the carrier on the endpoint, and opens the
 * server to requests last. A failing step returns its error and destroys the half-built Host, so
 * the destructor has to cope with services that were never made.
 */
#include "host.h"

#include "app/app_commands.h"
#include "autostart/autostart_commands.h"
#include "common/private_file.h"
#include "http/http_commands.h"
#include "notify/commands.h"
#include "opener/opener_commands.h"
#include "platform/launch_at_login.h"
#include "platform/paths.h"
#include "recorders.h"
#include "secret/secret_commands.h"
#include "updater/updater_commands.h"
#include "window/page_policy.h"
#include "window/window_commands.h"

namespace sv::chromium_host {
// The permissions read config_, not the parameter, which has been moved from by then. This relies
// on config_ being declared before dispatcher_ in the class.
Host::Host(app::Config config)
    : config_(std::move(config)),
      dispatcher_(
          bridge::Permissions(config_.window.label, config_.local_origin, config_.game_domain)) {}

Host::~Host() {
  // The server goes first: no request may reach the services on their way out.
  server_.reset();
  // Both pointers are still null if start failed before register_commands created the services.
  if (updater_) updater_->stop();
  if (http_) http_->shutdown();
}

Result<std::unique_ptr<Host>> Host::start(app::Config config,
                                          std::unique_ptr<OriginServer> server) {
  // The constructor is private, so std::make_unique cannot call it.
  std::unique_ptr<Host> host(new Host(std::move(config)));
  auto& c = host->config_;
  // Comes before the commands, because the HTTP service and the file secrets are given paths in
  // this folder.
  if (auto made = ensure_private_folder(platform::data_dir(c.app_id)); !made) return made.error();
  if (auto registered = host->register_commands(); !registered) return registered.error();
  host->endpoint_ = std::make_shared<bridge::Endpoint>(
      host->dispatcher_, bridge::Endpoint::Settings{"starvane", c.window.label, c.local_origin,
                                                    c.notification_permission});
  host->carrier_ = std::make_shared<PageCarrier>(host->endpoint_);
  // The two need each other: the carrier is built with the endpoint, and only then can the
  // endpoint be told about the carrier.
  host->endpoint_->connect(host->carrier_);
  server->serve(host->endpoint_, host->carrier_, window::content_security_policy(c.backend_url));
  host->server_ = std::move(server);
  return host;
}

Status Host::register_commands() {
  window_ = make_recording_window(config_.window);
  tray_ = make_recording_tray();
  // The handlers keep a reference to this object, so window_ must not be replaced after this call.
  window::register_window_commands(dispatcher_, *window_);

  updater_ =
      std::make_shared<updater::Updater>(app::update_settings(config_), make_recording_installer());
  // The recording installer never takes over, so nothing is handed over either.
  updater::register_updater_commands(dispatcher_, updater_, workers_, [] {});

  opener::register_opener_commands(dispatcher_, make_recording_opener());
  notify::register_notification_commands(
      dispatcher_, std::make_shared<notify::Notifier>(make_recording_notifier()));

  auto service = http::HttpService::start({.data_folder = platform::data_dir(config_.app_id),
                                           .user_agent = http::http_user_agent(config_.version)});
  // Failure ends the registration here, with the earlier commands already added; start then gives
  // up the whole Host.
  if (!service) return service.error();
  http_ = *service;
  http::register_http_commands(dispatcher_, http_);

  autostart::register_autostart_commands(
      dispatcher_,
      platform::make_launch_at_login({.product_name = config_.product_name,
                                      .app_id = config_.app_id,
                                      .executable = "/usr/bin/starvane-companion"}),
      workers_);
  secret::register_secret_commands(
      dispatcher_,
      std::make_shared<secret::SecretStore>(
          make_absent_keyring(),
          std::make_unique<secret::FileSecrets>(platform::data_dir(config_.app_id) / "secrets")),
      workers_);

  // The application's own commands, with the process's end recorded instead of carried out.
  app::register_app_commands(
      dispatcher_,
      {.exit =
           [](int status, bool restart) {
             // A call with status 0 and restart false is recorded as op "exit" with status 0, and
             // the process keeps running.
             record("process", {{"op", restart ? "restart" : "exit"}, {"status", status}});
           },
       .set_tray_status = [this](const std::string& tooltip) { tray_->set_tooltip(tooltip); }});
  return Ok();
}

}  // namespace sv::chromium_host
