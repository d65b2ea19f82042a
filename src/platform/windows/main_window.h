// The main window on Win32: a frameless strip of fixed width, drawn only by what it holds (the web
// view), on top of others while pinned, with a taskbar button; a close request hides it.
#pragma once

#include <windows.h>

#include <memory>

#include "common/result.h"
#include "platform/windows/native_window.h"
#include "window/window.h"

namespace sv::platform::windows {

// What fills the window (the web view's controller): it follows the window's size, place and
// focus, and goes before the window does.
class WindowContent {
 public:
  virtual void fit(const RECT& client) = 0;
  virtual void window_moved() = 0;
  virtual void take_focus() = 0;
  virtual void close() = 0;

 protected:
  ~WindowContent() = default;
};

class MainWindow final : public window::Window, public NativeWindow {
 public:
  // Created hidden, at the system's default place for new windows; show() or show_and_focus()
  // once it has its content.
  static Result<std::unique_ptr<MainWindow>> create(const window::WindowSettings& settings);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND native_handle() const override { return window_; }
  // Main thread; `content` must outlive the window or be replaced with null first.
  void set_content(WindowContent* content);

  const std::string& label() const override { return settings_.label; }
  std::string title() const override;
  void show_and_focus() override;
  void show() override;
  void hide() override;
  void focus() override;
  void minimize() override;
  void unminimize() override;
  void toggle_maximize() override;
  void start_dragging() override;
  void set_logical_size(int width, int height) override;
  void set_always_on_top(bool on_top) override;
  bool always_on_top() const override;
  bool visible() const override;
  bool focused() const override;
  bool minimized() const override;
  bool maximized() const override;
  bool fullscreen() const override { return false; }
  bool decorated() const override { return false; }
  bool resizable() const override;
  double scale_factor() const override;
  window::Size inner_size() const override;
  window::Size outer_size() const override;
  window::Point inner_position() const override;
  window::Point outer_position() const override;
  window::Point cursor_position() const override;
  std::optional<window::Monitor> current_monitor() const override;
  std::optional<window::Monitor> primary_monitor() const override;
  std::vector<window::Monitor> monitors() const override;

 private:
  explicit MainWindow(window::WindowSettings settings) : settings_(std::move(settings)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  unsigned dpi() const;

  window::WindowSettings settings_;
  HWND window_ = nullptr;
  WindowContent* content_ = nullptr;
  // The logical height last asked for, kept across a move to a monitor of another scale.
  int logical_height_ = 0;
};

}  // namespace sv::platform::windows
