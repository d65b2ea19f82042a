#include "app/application.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

#include "app/default_icon.h"
#include "autostart/autostart_commands.h"
#include "bridge/args.h"
#include "bridge/webkit_bridge_linux.h"
#include "common/private_file.h"
#include "http/http_commands.h"
#include "http/http_service.h"
#include "notify/commands.h"
#include "notify/notifier.h"
#include "opener/opener_commands.h"
#include "opener/url_launcher.h"
#include "placement/placement_store.h"
#include "platform/linux/autostart_linux.h"
#include "platform/linux/deb_installer.h"
#include "platform/linux/placement_linux.h"
#include "platform/linux/single_instance_linux.h"
#include "platform/paths.h"
#include "secret/keyring_linux.h"
#include "secret/secret_commands.h"
#include "tray/tray.h"
#include "updater/updater_commands.h"
#include "window/main_window.h"
#include "window/web_view.h"
#include "window/window_commands.h"

namespace sv::app {
namespace {

using bridge::Caller;
using bridge::Json;
using bridge::Respond;

bridge::Reply null_reply() { return bridge::Payload(Json(nullptr)); }

}  // namespace

Application::Application(Config config)
    : config_(std::move(config)),
      dispatcher_(
          bridge::Permissions(config_.window.label, config_.local_origin, config_.game_domain)) {}

Application::~Application() = default;

void Application::register_services() {
  // The order is the start-up order; the first service may end the process before the others.
  services_.push_back({"single-instance guard",
                       [this] {
                         auto started = platform::start_single_instance_guard(
                             config_.app_id, [this](single_instance::Handover) {
                               // Launched again: the player wants to see it, minimised or hidden as
                               // it may be.
                               if (window_) platform::present_for_launch(window_->gtk());
                             });
                         // Nothing else has started yet, so there is nothing to wind down.
                         if (started.role == single_instance::Role::kHandedOver) std::exit(0);
                         guard_ = std::move(started.guard);
                         return Ok();
                       },
                       [this] { guard_.reset(); }});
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
  auto update_service = std::make_shared<updater::Updater>(
      updater::UpdaterSettings{
          .endpoints = {config_.backend_url +
                        "/desktop/update/{{target}}/{{arch}}/{{current_version}}"},
          .current_version = config_.version,
          .installer_kind = config_.installer_kind,
          .public_key = config_.update_pubkey},
      platform::make_deb_installer(config_.deb_installer));
  services_.push_back({"update service",
                       [this, update_service] {
                         updater::register_updater_commands(dispatcher_, update_service, workers_);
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
  services_.push_back({"notification service",
                       [this] {
                         notify::register_notification_commands(
                             dispatcher_, std::make_shared<notify::Notifier>(config_.app_id));
                         return Ok();
                       },
                       {}});
  services_.push_back({"native fetch",
                       [this]() -> Status {
                         auto service = http::HttpService::start(
                             {.data_folder = platform::data_dir(config_.app_id)});
                         if (!service) return service.error();
                         http_ = *service;
                         http::register_http_commands(dispatcher_, http_);
                         return Ok();
                       },
                       [this] {
                         if (http_) http_->shutdown();
                       }});
  services_.push_back(
      {"launch at login",
       [this] {
         // Resolved now: after an upgrade the kernel's link names a deleted file.
         auto executable = platform::running_executable();
         autostart::register_autostart_commands(
             dispatcher_,
             std::make_shared<autostart::AutostartEntry>(
                 platform::autostart_folder(), config_.app_id,
                 autostart::EntrySettings{config_.product_name,
                                          executable ? executable->string() : std::string(),
                                          config_.app_id}),
             workers_);
         return Ok();
       },
       {}});
  services_.push_back({"process control",
                       [this] {
                         dispatcher_.add("plugin:process|exit",
                                         [this](const Caller&, const Json& args, Respond respond) {
                                           auto code = bridge::optional_int_arg(args, "code");
                                           if (!code) return respond(code.error());
                                           respond(null_reply());
                                           exit(static_cast<int>(code->value_or(0)));
                                         });
                         dispatcher_.add("plugin:process|restart",
                                         [this](const Caller&, const Json&, Respond respond) {
                                           respond(null_reply());
                                           exit(0, /*restart=*/true);
                                         });
                         return Ok();
                       },
                       {}});
}

void Application::register_own_commands() {
  dispatcher_.add("plugin:resources|close",
                  [](const Caller& caller, const Json& args, Respond respond) {
                    auto rid = bridge::rid_arg(args);
                    if (!rid) return respond(rid.error());
                    if (!caller.resources->close(*rid)) {
                      return respond(Fail("resource id " + std::to_string(*rid) + " is invalid"));
                    }
                    respond(null_reply());
                  });
  // The device token lives here rather than in the page's own storage.
  secret::register_secret_commands(
      dispatcher_,
      std::make_shared<secret::SecretStore>(
          secret::make_keyring(config_.app_id),
          std::make_unique<secret::FileSecrets>(platform::data_dir(config_.app_id) / "secrets")),
      workers_);
  dispatcher_.add("set_tray_status", [this](const Caller&, const Json& args, Respond respond) {
    auto tooltip = bridge::string_arg(args, "tooltip");
    if (!tooltip) return respond(tooltip.error());
    // Dispatch runs on the main thread, where the tray lives. No tray, or a refusal: still done.
    if (tray_) tray_->set_tooltip(*tooltip);
    respond(null_reply());
  });
}

Status Application::start() {
  register_services();
  register_own_commands();
  for (auto& service : services_) {
    if (!service.start) continue;
    if (auto started = service.start(); !started) {
      return Fail(service.name + ": " + started.error().message);
    }
  }
  if (auto created = create_main_window(); !created) return created;
  return create_tray();
}

Status Application::create_main_window() {
  auto data = platform::data_dir(config_.app_id);
  auto cache = platform::cache_dir(config_.app_id);
  for (const auto& dir : {data, cache}) {
    if (auto made = ensure_private_folder(dir); !made) return made;
  }
  auto parts = window::create_web_view(config_, data, cache);
  if (!parts) return parts.error();
  web_ = std::make_unique<window::WebViewParts>(std::move(*parts));
  auto bridge = bridge::WebKitBridge::attach(
      web_->content.get(), dispatcher_, {"starvane", config_.window.label, config_.local_origin});
  if (!bridge) return bridge.error();
  bridge_ = std::move(*bridge);
  bridge_->bind_view(web_->view);

  auto icon = default_icon();
  auto window = window::MainWindow::create(config_.window, icon ? icon->get() : nullptr,
                                           GTK_WIDGET(web_->view));
  if (!window) return window.error();
  window_ = std::move(*window);
  window::register_window_commands(dispatcher_, *window_);
  if (placement_) {
    placement_tracker_ =
        platform::PlacementTracker::attach(*placement_, config_.window.label, window_->gtk());
  }

  if (config_.automation) {
    g_signal_connect(
        web_->context.get(), "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          auto* app = static_cast<Application*>(self);
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, app->config_.product_name.c_str());
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                             return static_cast<Application*>(self)->web_->view;
                           }),
                           self);
        }),
        this);
  }
  window::load_start_page(web_->view, config_);
  return Ok();
}

Status Application::create_tray() {
  auto pixels = default_icon_rgba();
  if (!pixels) return pixels.error();
  tray::TraySpec spec{
      .id = config_.tray_id,
      .tooltip = config_.product_name,
      .title = config_.product_name,
      .rgba = std::move(*pixels),
      .menu = {{"show", "Show Starvane"}, {"quit", "Quit"}},
      .on_activate = [this] { window_->toggle(); },
      .on_menu_item =
          [this](const std::string& id) {
            if (id == "show") window_->show_and_focus();
            if (id == "quit") exit(0);
          },
  };
  auto tray = tray::create_tray(std::move(spec));
  if (!tray) return Fail("cannot build the tray icon: " + tray.error().message);
  tray_ = std::move(*tray);
  return Ok();
}

void Application::run_exit_event() {
  for (auto& service : services_) {
    if (service.on_exit) service.on_exit();
  }
}

void Application::exit(int status, bool restart) {
  if (exiting_) return;
  exiting_ = true;
  exit_status_ = status;
  run_exit_event();
  if (restart) {
    // The single-instance lock is already released, so the new copy starts as the first one.
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
      const char* argv[] = {self.c_str(), nullptr};
      g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                    nullptr, nullptr);
    }
  }
  gtk_main_quit();
}

}  // namespace sv::app
