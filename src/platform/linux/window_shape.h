// Where no compositor runs, the window is cut to what the page paints.
#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace sv::platform::gtk {

// Without a compositor the window's clear pixels show black: the strip's rounded corners, and
// anything else the page leaves clear, would be black squares. While no compositor runs the window
// is shaped to the pixels the page paints at least half opaque, following every change of the
// page; once one starts (or if one runs from the start) the window is whole again and the desktop
// shows through the page's clear parts as they are.
class WindowShape {
 public:
  // `window`'s only child paints everything the window shows.
  explicit WindowShape(GtkWindow* window);
  ~WindowShape();
  WindowShape(const WindowShape&) = delete;
  WindowShape& operator=(const WindowShape&) = delete;

  // Looks again soon, once: the page or the compositor changed.
  void schedule();

 private:
  void update();

  struct RegionFree {
    void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
  };

  GtkWindow* window_;
  guint pending_ = 0;
  gulong screen_handler_ = 0;
  gulong size_handler_ = 0;
  std::unique_ptr<cairo_region_t, RegionFree> applied_;
};

}  // namespace sv::platform::gtk
