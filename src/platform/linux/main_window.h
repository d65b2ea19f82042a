// The main window on GTK: a frameless, see-through strip of fixed width on top of others.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "common/result.h"
#include "platform/linux/window_shape.h"
#include "window/window.h"

namespace sv::platform::gtk {

class MainWindow final : public window::Window {
 public:
  // `icon` is the default window icon; `content` is placed inside (the web view).
  static Result<std::unique_ptr<MainWindow>> create(const window::WindowSettings& settings,
                                                    GdkPixbuf* icon, GtkWidget* content);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* gtk() const { return window_; }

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
  // GDK keeps reporting "above" after it is switched off, so the flag is ours.
  bool always_on_top() const override { return on_top_; }
  bool visible() const override;
  bool focused() const override;
  bool minimized() const override;
  bool maximized() const override;
  bool fullscreen() const override;
  bool decorated() const override;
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
  MainWindow(window::WindowSettings settings, GtkWindow* window);
  void apply_geometry();
  bool state_has(GdkWindowState flag) const;
  int device_scale() const;
  GdkRectangle frame() const;

  window::WindowSettings settings_;
  GtkWindow* window_;  // owned by GTK's toplevel list; destroyed in the destructor
  bool on_top_;
  std::unique_ptr<WindowShape> shape_;  // let go before the window
};

}  // namespace sv::platform::gtk
