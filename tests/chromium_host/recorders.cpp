/*
 * Implements the shell's service interfaces without a desktop. Window, tray, notifier, opener and
 * installer calls pass through record(), which writes one JSON line to standard output, while the
 * keyring fails without recording. Only the window keeps state between calls, so its getters
 * report what earlier requests led to; the others are stateless. The make_ functions at the end
 * are the way in, since the classes are local to this file.
 */
#include "recorders.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace sv::chromium_host {
namespace {

using bridge::Json;

// Each request changes the fields first and records afterwards, so a test that has read the line
// can expect the getters to agree with it. The window starts out visible and focused.
class RecordingWindow final : public window::Window {
 public:
  explicit RecordingWindow(const window::WindowSettings& settings)
      : label_(settings.label),
        title_(settings.title),
        size_{settings.width, settings.initial_height},
        min_height_(settings.min_height),
        on_top_(settings.always_on_top) {}

  const std::string& label() const override { return label_; }
  std::string title() const override { return title_; }

  void show_and_focus() override {
    visible_ = true;
    // Showing does not restore a minimized window, so one that is minimized becomes visible but
    // stays without focus until it is unminimized and focused again.
    focused_ = !minimized_;
    record("window", {{"op", "show_and_focus"}});
  }
  void show() override {
    visible_ = true;
    record("window", {{"op", "show"}});
  }
  void hide() override {
    visible_ = false;
    focused_ = false;
    record("window", {{"op", "hide"}});
  }
  void focus() override {
    // A hidden window takes no focus, but the request is recorded all the same.
    if (visible_) focused_ = true;
    record("window", {{"op", "focus"}});
  }
  void minimize() override {
    minimized_ = true;
    focused_ = false;
    record("window", {{"op", "minimize"}});
  }
  // Focus was dropped by minimize() and does not come back here; it takes a later focus() or
  // show_and_focus().
  void unminimize() override {
    minimized_ = false;
    record("window", {{"op", "unminimize"}});
  }
  // Flips the flag only: size_ stays as it was, so inner_size() reports the same size before and
  // after.
  void toggle_maximize() override {
    maximized_ = !maximized_;
    record("window", {{"op", "toggle_maximize"}});
  }
  void start_dragging() override { record("window", {{"op", "start_dragging"}}); }
  void set_logical_size(int /*width*/, int height) override {
    // The width is fixed and the height kept at its least, as the real window does.
    size_.height = std::max(height, min_height_);
    // Records the size that took effect, not the one asked for: with min_height_ at 200, a request
    // for 900 by 120 records the width from the settings and a height of 200.
    record("window", {{"op", "set_size"}, {"width", size_.width}, {"height", size_.height}});
  }
  void set_always_on_top(bool on_top) override {
    on_top_ = on_top;
    record("window", {{"op", "set_always_on_top"}, {"value", on_top}});
  }
  bool always_on_top() const override { return on_top_; }
  bool visible() const override { return visible_; }
  bool focused() const override { return focused_; }
  bool minimized() const override { return minimized_; }
  bool maximized() const override { return maximized_; }
  bool fullscreen() const override { return false; }
  bool decorated() const override { return false; }
  bool resizable() const override { return false; }
  double scale_factor() const override { return 1; }
  window::Size inner_size() const override { return size_; }
  window::Size outer_size() const override { return size_; }
  window::Point inner_position() const override { return {}; }
  window::Point outer_position() const override { return {}; }
  window::Point cursor_position() const override { return {}; }
  std::optional<window::Monitor> current_monitor() const override { return screen(); }
  std::optional<window::Monitor> primary_monitor() const override { return screen(); }
  std::vector<window::Monitor> monitors() const override { return {screen()}; }

 private:
  // The one monitor there is, so the current, the primary and the listed monitor always agree.
  static window::Monitor screen() { return {.name = "host", .size = {1280, 800}}; }

  std::string label_;
  std::string title_;
  window::Size size_;
  int min_height_;
  bool on_top_;
  bool visible_ = true;
  bool focused_ = true;
  bool minimized_ = false;
  bool maximized_ = false;
};

class RecordingTray final : public tray::Tray {
 public:
  void set_tooltip(std::string_view text) override {
    // The line holds the text after tray::cut_tooltip, which may differ from the text passed in.
    record("tray", {{"tooltip", tray::cut_tooltip(text)}});
  }
};

class RecordingNotifier final : public notify::Notifier::Backend {
 public:
  void show(std::string title, std::string body) override {
    record("notify", {{"title", std::move(title)}, {"body", std::move(body)}});
  }
};

class RecordingOpener final : public opener::UrlLauncher {
 public:
  void launch(std::string url, std::function<void(Status)> done) override {
    record("opener", {{"url", std::move(url)}});
    // Runs before launch() returns, so a caller must be ready for its callback inside the call
    // itself.
    done(Ok());
  }
};

class RecordingInstaller final : public platform::Installer {
 public:
  Result<platform::InstallOutcome> install(std::string_view kind, std::string_view bytes) override {
    // Only the size of the package is written, which keeps the line short whatever its length.
    record("installer", {{"kind", kind}, {"bytes", bytes.size()}});
    return Fail(Errc::unsupported, "the test host installs nothing");
  }
};

class AbsentKeyring final : public secret::SecretBackend {
 public:
  Result<std::optional<std::string>> get(const std::string&) override { return absent(); }
  Status set(const std::string&, const std::string&) override { return absent(); }
  Status remove(const std::string&) override { return absent(); }

 private:
  // One Error converts to each of the three return types. get() fails too, rather than returning
  // an empty optional, which would read as a working keyring without that secret.
  static Error absent() { return Fail(Errc::unsupported, "no keyring in the test host"); }
};

}  // namespace

void record(std::string_view what, Json details) {
  static std::mutex mutex;
  // Set last, so it replaces a "what" already in details. A hidden window gives: record
  // {"op":"hide","what":"window"}
  details["what"] = what;
  // An indent of -1 keeps the JSON on one line, and line breaks inside strings are escaped. The
  // replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would throw
  // on text that came from the page.
  const std::string line =
      "record " + details.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  // Workers record too (the notifier, the installer): one line must never split another.
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Standard output is usually fully buffered when it is a pipe, so without the flush a waiting
  // test might not see the line until much later.
  std::fflush(stdout);
}

std::unique_ptr<window::Window> make_recording_window(const window::WindowSettings& settings) {
  return std::make_unique<RecordingWindow>(settings);
}
std::unique_ptr<tray::Tray> make_recording_tray() { return std::make_unique<RecordingTray>(); }
std::unique_ptr<notify::Notifier::Backend> make_recording_notifier() {
  return std::make_unique<RecordingNotifier>();
}
std::shared_ptr<opener::UrlLauncher> make_recording_opener() {
  return std::make_shared<RecordingOpener>();
}
std::unique_ptr<platform::Installer> make_recording_installer() {
  return std::make_unique<RecordingInstaller>();
}
std::unique_ptr<secret::SecretBackend> make_absent_keyring() {
  return std::make_unique<AbsentKeyring>();
}

}  // namespace sv::chromium_host
