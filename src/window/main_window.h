// The companion's only window: a frameless, see-through strip of fixed width on top of others.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "app/config.h"
#include "common/result.h"
#include "platform/gobject_ptr.h"

namespace sv::window {

class MainWindow {
 public:
  // `icon` is the default window icon; `content` is placed inside (the web view).
  static Result<std::unique_ptr<MainWindow>> create(const app::WindowSettings& settings,
                                                    GdkPixbuf* icon, GtkWidget* content);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  const std::string& label() const { return settings_.label; }
  GtkWindow* gtk() const { return window_; }

  // Shows the window, then gives it the keyboard focus; a minimised window stays minimised.
  void show_and_focus();
  // Hides when visible, otherwise shows and focuses.
  void toggle();
  void hide();
  bool visible() const;

  // Inner size in logical pixels; the width stays fixed and the height at least the minimum.
  void set_logical_size(int width, int height);
  void set_always_on_top(bool on_top);
  // GDK keeps reporting "above" after it is switched off, so the flag is ours.
  bool always_on_top() const { return on_top_; }
  int scale_factor() const;

 private:
  MainWindow(app::WindowSettings settings, GtkWindow* window);
  void apply_geometry();

  app::WindowSettings settings_;
  GtkWindow* window_;  // owned by GTK's toplevel list; destroyed in the destructor
  bool on_top_;
};

}  // namespace sv::window
