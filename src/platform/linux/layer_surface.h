// The main window as a layer-shell surface, on Wayland compositors that offer the protocol: above
// ordinary windows without being one, undecorated, placed by its margins from the output's top-left
// corner, and moved by dragging, which the compositor does not do for such a surface.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <utility>

#include "placement/placement_record.h"

namespace sv::platform::gtk {

class LayerSurface {
 public:
  // Makes `window` a layer surface when its display is Wayland with layer-shell; call before the
  // window is first shown. The surface lives as long as the window. Null elsewhere.
  static LayerSurface* adopt(GtkWindow* window, bool on_top);
  // The surface `window` was made into, if any.
  static LayerSurface* of(GtkWindow* window);

  LayerSurface(const LayerSurface&) = delete;
  LayerSurface& operator=(const LayerSurface&) = delete;
  ~LayerSurface();

  // The surface's size in logical pixels. gtk-layer-shell sizes the surface by the window's size
  // request alone: the default size and gtk_window_resize do not reach it. A surface that grows
  // past an edge of its output moves back to stay whole on it.
  void set_size(int width, int height);

  // On top of ordinary windows, or below all of them.
  void set_on_top(bool on_top);

  // Follows the pointer until the primary button is released; nothing when it is already up.
  void start_drag();

  // The outer top-left corner in desktop coordinates, physical pixels: the output's origin plus
  // the margins.
  placement::Point position() const;
  // Puts the top-left corner at `outer` on the output that holds it (else the nearest), kept whole
  // on that output; false when there is none.
  bool move_to(placement::Point outer);

  // Called when a drag ends somewhere new.
  void on_moved(std::function<void()> moved) { moved_ = std::move(moved); }

 private:
  struct Key {};

 public:
  LayerSurface(Key, GtkWindow* window);

 private:
  static gboolean on_crossing(GtkWidget*, GdkEventCrossing* event, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer self);
  GdkMonitor* monitor() const;
  // Follows the presses on the window's content (the web view), once it has one.
  void watch_presses();
  // (x, y) of `content` in the window's coordinates.
  std::pair<double, double> in_window(GtkWidget* content, double x, double y) const;
  // Moves the surface so that the point held stays under the pointer at (x, y) of `content`; true
  // when the pointer is over the surface where it ends up.
  bool follow(GtkWidget* content, double x, double y);
  // Gives the keyboard back unless the pointer is over the strip.
  void end_drag();
  void ask_for_keyboard(bool ask);
  // Sets the margins nearest (left, top) that keep the surface whole on its output; those margins.
  std::pair<int, int> place(int left, int top);
  // In logical pixels: the larger of the requested and the allocated size.
  std::pair<int, int> size() const;
  // The left and top margins: the place on the output.
  std::pair<int, int> margins() const;

  GtkWindow* window_;
  GtkWidget* content_ = nullptr;
  gulong press_handler_ = 0;
  gulong motion_handler_ = 0;
  gulong release_handler_ = 0;
  // Where the primary button went down on the surface, in its own coordinates, while it is held.
  std::optional<std::pair<double, double>> press_;
  // Where the pointer holds the surface, in its own coordinates, while a drag is on.
  std::optional<std::pair<double, double>> grip_;
  // The margins when the drag started.
  std::pair<int, int> origin_;
  // By the last crossing of the strip's edge, or the drag's end.
  bool pointer_inside_ = false;
  std::function<void()> moved_;
};

}  // namespace sv::platform::gtk
