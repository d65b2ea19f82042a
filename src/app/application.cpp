/*
 * Builds the program in a fixed order and takes it down through one exit path. Start-up fills a
 * list of services, registers commands on the shared dispatcher, runs each service's start hook,
 * then makes the window and the tray. Many callbacks capture this and look at members such as the
 * window or tray only when they run, so those members may be filled in later. Quitting from the
 * tray, a page command, an update or a session end all lead to exit, which runs the exit hooks
 * before it stops the main loop.
 */
#include "app/application.h"

#include <cstdlib>
#include <iostream>

#include "app/app_commands.h"
#include "autostart/autostart_commands.h"
#include "common/private_file.h"
#include "http/http_commands.h"
#include "http/http_service.h"
#include "notify/commands.h"
#include "notify/notifier.h"
#include "opener/opener_commands.h"
#include "opener/url_launcher.h"
#include "placement/placement_store.h"
#include "platform/desktop.h"
#include "platform/icon.h"
#include "platform/installer.h"
#include "platform/launch_at_login.h"
#include "platform/main_loop.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "secret/keyring.h"
#include "secret/secret_commands.h"
#include "tray/tray.h"
#include "updater/updater_commands.h"
#include "window/page_policy.h"
#include "window/window_commands.h"

namespace sv::app {

// The dispatcher's permissions read config_, not the parameter, which has been moved from by then.
// This relies on config_ being declared before dispatcher_, as members are initialised in
// declaration order.
Application::Application(Config config, platform::Launch launch)
    : config_(std::move(config)),
      launch_(std::move(launch)),
      dispatcher_(
          bridge::Permissions(config_.window.label, config_.local_origin, config_.game_domain)) {}

// Defined here because the header only forward-declares several types held by unique_ptr, and
// destroying them needs their full definitions.
Application::~Application() = default;

// Mostly just fills the list: the start hooks run later from start, and the exit hooks from
// run_exit_event.
void Application::register_services() {
  // The order is the start-up order; the first service may end the process before the others.
  services_.push_back({"single-instance guard",
                       [this] {
                         auto started = platform::guard_single_instance(
                             config_.app_id, [this](single_instance::Handover) {
                               // Launched again: the player wants to see it, minimised or hidden as
                               // it may be.
                               if (main_.window) platform::present_for_launch(*main_.window);
                             });
                         // Nothing else has started yet, so there is nothing to wind down.
                         if (started.role == single_instance::Role::kHandedOver) std::exit(0);
                         // Holding the guard keeps this process the single instance; the exit hook
                         // lets go of it so that a restarted copy can take over.
                         guard_ = std::move(started.guard);
                         return Ok();
                       },
                       [this] { guard_.reset(); }});
  // Loaded here, ahead of the window, because create_main_window hands the store to the placement
  // tracker. The save at exit needs both, so it is skipped if the window never came up.
  services_.push_back(
      {"window placement store",
       [this] {
         placement_ = std::make_unique<placement::PlacementStore>(
             platform::config_dir(config_.app_id) / ".window-state.json");
         placement_->load();
         return Ok();
       },
       [this] {
         // Errors abandon the save silently: the exit goes on.
         if (placement_ && placement_tracker_) {
           (void)placement_->save({{placement_tracker_->label(), &placement_tracker_->window()}});
         }
       }});
  // Created at registration, not in the start hook, so that the start and exit hooks share
  // ownership of one updater. Its quit callback goes through run_on_main because exit works on the
  // window, tray and main loop.
  auto update_service = std::make_shared<updater::Updater>(
      update_settings(config_),
      platform::make_installer(
          {.arguments = launch_.arguments, .package_command = config_.deb_installer}));
  services_.push_back({"update service",
                       [this, update_service] {
                         // The installer took over and starts the companion again when done.
                         updater::register_updater_commands(
                             dispatcher_, update_service, workers_,
                             [this] { platform::run_on_main([this] { exit(0); }); });
                         return Ok();
                       },
                       [update_service] { update_service->stop(); }});
  services_.push_back({"URL opener",
                       [this] {
                         opener::register_opener_commands(dispatcher_,
                                                          opener::make_desktop_launcher());
                         return Ok();
                       },
                       {}});
  services_.push_back(
      {"notification service",
       [this] {
         notify::register_notification_commands(
             dispatcher_, std::make_shared<notify::Notifier>(config_.app_id, launch_.executable));
         return Ok();
       },
       {}});
  // The explicit Status return type lets the lambda return either the service's error or Ok().
  services_.push_back({"native fetch",
                       [this]() -> Status {
                         auto service = http::HttpService::start(
                             {.data_folder = platform::data_dir(config_.app_id),
                              .user_agent = http::http_user_agent(config_.version)});
                         if (!service) return service.error();
                         http_ = *service;
                         http::register_http_commands(dispatcher_, http_);
                         return Ok();
                       },
                       [this] {
                         if (http_) http_->shutdown();
                       }});
  services_.push_back({"launch at login",
                       [this] {
                         autostart::register_autostart_commands(
                             dispatcher_,
                             platform::make_launch_at_login({.product_name = config_.product_name,
                                                             .app_id = config_.app_id,
                                                             .executable = launch_.executable}),
                             workers_);
                         return Ok();
                       },
                       {}});
}

// Runs before the tray exists. The tooltip handler therefore tests tray_ on each call and does
// nothing before create_tray or after the exit event has reset it.
void Application::register_own_commands() {
  register_app_commands(dispatcher_,
                        {.exit = [this](int status, bool restart) { exit(status, restart); },
                         // Dispatch runs on the main thread, where the tray lives.
                         .set_tray_status =
                             [this](const std::string& tooltip) {
                               if (tray_) tray_->set_tooltip(tooltip);
                             }});
  // The device token lives here rather than in the page's own storage.
  secret::register_secret_commands(
      dispatcher_,
      std::make_shared<secret::SecretStore>(
          secret::make_keyring(config_.app_id),
          std::make_unique<secret::FileSecrets>(platform::data_dir(config_.app_id) / "secrets")),
      workers_);
}

Status Application::start() {
  register_services();
  register_own_commands();
  for (auto& service : services_) {
    if (!service.start) continue;
    if (auto started = service.start(); !started) {
      // The service's name leads the message, as in "native fetch: " followed by the cause.
      return Fail(service.name + ": " + started.error().message);
    }
  }
  // The window comes before the tray, whose callbacks use main_.window without a null check.
  if (auto created = create_main_window(); !created) return created;
  if (auto created = create_tray(); !created) return created;
  // A desktop session ends its programs with SIGTERM at logout: wind down as for "Quit".
  platform::on_end_request([this] { exit(0); });
  return Ok();
}

Status Application::create_main_window() {
  auto data = platform::data_dir(config_.app_id);
  auto cache = platform::cache_dir(config_.app_id);
  // Both folders must exist before the web view is given them as its data and cache locations.
  for (const auto& dir : {data, cache}) {
    if (auto made = ensure_private_folder(dir); !made) return made;
  }
  endpoint_ = std::make_shared<bridge::Endpoint>(
      dispatcher_,
      bridge::Endpoint::Settings{"starvane", config_.window.label, config_.local_origin,
                                 config_.notification_permission});
  auto main = window::create_web_window(
      config_.window,
      {.scheme = config_.scheme,
       .data_dir = data,
       .cache_dir = cache,
       .content_security_policy = window::content_security_policy(config_.backend_url),
       .automation = config_.automation,
       .product_name = config_.product_name},
      endpoint_);
  if (!main) return main.error();
  main_ = std::move(*main);
  // These commands need a live window, so they can't be registered with the rest. They still come
  // before the page is loaded, so its scripts find them from their first call.
  window::register_window_commands(dispatcher_, *main_.window);
  if (placement_) {
    placement_tracker_ =
        platform::track_placement(*placement_, config_.window.label, *main_.window);
  }
  main_.view->load(config_.local_origin + "/" + config_.start_page);
  return Ok();
}

Status Application::create_tray() {
  auto pixels = platform::default_icon_rgba();
  if (!pixels) return pixels.error();
  tray::TraySpec spec{
      .id = config_.tray_id,
      .tooltip = config_.product_name,
      .title = config_.product_name,
      .rgba = std::move(*pixels),
      .menu = {{"show", "Show Starvane"}, {"quit", "Quit"}},
      .on_activate = [this] { main_.window->toggle(); },
      .on_menu_item =
          [this](const std::string& id) {
            if (id == "show") main_.window->show_and_focus();
            if (id == "quit") exit(0);
          },
  };
  auto tray = tray::create_tray(std::move(spec));
  if (!tray) return Fail("cannot build the tray icon: " + tray.error().message);
  tray_ = std::move(*tray);
  return Ok();
}

// Hooks run in registration order, not in reverse: the instance guard is released first, then the
// placement is saved, the updater stopped and the HTTP service shut down. Services with an empty
// hook are passed over.
void Application::run_exit_event() {
  for (auto& service : services_) {
    if (service.on_exit) service.on_exit();
  }
  // The tray item leaves the desktop's tray now, not whenever the process is gone.
  tray_.reset();
}

void Application::exit(int status, bool restart) {
  // The first call wins. The flag is set before the hooks run, so a nested or later call returns
  // at once: after exit(0), a call of exit(3, true) changes neither the status nor the lack of a
  // restart.
  if (exiting_) return;
  exiting_ = true;
  exit_status_ = status;
  run_exit_event();
  if (restart) {
    // The single-instance lock is already released, so the new copy starts as the first one.
    if (auto started = platform::start_process(launch_); !started) {
      std::cerr << "starvane-companion: " << started.error().message << "\n";
    }
  }
  platform::quit_main_loop();
}

}  // namespace sv::app
