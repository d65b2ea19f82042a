// Stand-ins for the parts of the shell that need a desktop: each does what the page asked as far
// as a window-less host can, and prints one line per request so a test can see what reached it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bridge/payload.h"
#include "notify/notifier.h"
#include "opener/url_launcher.h"
#include "platform/installer.h"
#include "secret/secret_store.h"
#include "tray/tray.h"
#include "window/window.h"

namespace sv::chromium_host {

// Writes `record <json>` on standard output, one line, flushed; `what` names the service.
void record(std::string_view what, bridge::Json details);

// A window that keeps what it was told (shown, on top, its size) and reports it back.
std::unique_ptr<window::Window> make_recording_window(const window::WindowSettings& settings);
std::unique_ptr<tray::Tray> make_recording_tray();
std::unique_ptr<notify::Notifier::Backend> make_recording_notifier();
std::shared_ptr<opener::UrlLauncher> make_recording_opener();
// Records the verified package it was handed and refuses to install: a host has nothing to
// replace.
std::unique_ptr<platform::Installer> make_recording_installer();
// No keyring here: every call fails, so the secret store keeps to its file.
std::unique_ptr<secret::SecretBackend> make_absent_keyring();

}  // namespace sv::chromium_host
