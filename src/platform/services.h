// Everything the shell needs from a desktop platform, in one place. A new backend implements each
// function named below in src/platform/<platform>/ and nothing else; the rest of src/ is portable.
//
// Declared in this folder:
//   conventions.h      update_target, private_origin, initial_notification_permission
//   desktop.h          guard_single_instance (InstanceGuard), present_for_launch,
//                      track_placement (PlacementTracking)
//   fatal.h            report_fatal
//   icon.h             default_icon_rgba
//   installer.h        make_installer -> Installer::install(kind, bytes): returned / handed_over
//   launch_at_login.h  make_launch_at_login -> LaunchAtLogin: is_enabled, enable, disable
//   main_loop.h        open_desktop, run_main_loop, quit_main_loop, on_end_request
//   main_thread.h      run_on_main
//   memory.h           keep_heap_small, return_free_memory_soon
//   paths.h            config_dir, data_dir, cache_dir
//   process.h          program_arguments, current_launch, start_process, forbid_core_dumps
//
// Declared beside the portable code that uses them, re-exported here:
//   window/web_view.h     window::create_web_window: the main window (window::Window in
//                         window/window.h) with the web view inside, wired to a bridge::Endpoint
//   tray/tray.h           tray::create_tray -> tray::Tray
//   notify/notifier.h     notify::Notifier(app_id, executable): the desktop's Notifier::Backend
//   opener/url_launcher.h opener::make_desktop_launcher -> opener::UrlLauncher
//   secret/keyring.h      secret::make_keyring -> secret::SecretBackend
//   common/private_file.h ensure_private_folder, ensure_private_file, replace_private_file,
//                         read_file_if_present: files only the user can read
#pragma once

#include "common/private_file.h"
#include "notify/notifier.h"
#include "opener/url_launcher.h"
#include "platform/conventions.h"
#include "platform/desktop.h"
#include "platform/fatal.h"
#include "platform/icon.h"
#include "platform/installer.h"
#include "platform/launch_at_login.h"
#include "platform/main_loop.h"
#include "platform/main_thread.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "secret/keyring.h"
#include "tray/tray.h"
#include "window/web_view.h"
