// The window placement store on a GTK window: monitors and positions in physical pixels, moves
// followed through configure events.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "placement/placement_store.h"

namespace sv::platform {
namespace gtk {
class LayerSurface;
}

class PlacementTracker {
 public:
  // Restores `window` from `store` and records its moves from then on: on X11 from the window
  // manager's moves, on a layer surface from its margins. Empty on a display without window
  // positions (an ordinary Wayland window): placement is skipped there, silently.
  static std::unique_ptr<PlacementTracker> attach(placement::PlacementStore& store,
                                                  std::string label, GtkWindow* window);
  ~PlacementTracker();
  PlacementTracker(const PlacementTracker&) = delete;
  PlacementTracker& operator=(const PlacementTracker&) = delete;

  // The window as the store reads it when saving.
  placement::PlacementWindow& window();
  const std::string& label() const { return label_; }

  class GtkPlacementWindow;
  class LayerPlacementWindow;

 private:
  PlacementTracker(placement::PlacementStore& store, std::string label, GtkWindow* window,
                   std::unique_ptr<placement::PlacementWindow> placement_window);
  void on_configure();
  void connect_hide();

  placement::PlacementStore& store_;
  std::string label_;
  GtkWindow* gtk_;
  std::unique_ptr<placement::PlacementWindow> window_;
  // The same window as `window_` when it is an X11 one, for its configure events.
  GtkPlacementWindow* x11_ = nullptr;
  gtk::LayerSurface* surface_ = nullptr;
  gulong configure_handler_ = 0;
  gulong hide_handler_ = 0;
};

}  // namespace sv::platform
