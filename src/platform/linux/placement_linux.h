// The window placement store on a GTK window: monitors and positions in physical pixels, moves
// followed through configure events.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "placement/placement_store.h"

namespace sv::platform {

// Under Wayland the compositor owns window positions; GTK's X11 backend (XWayland) lets the
// placement store and keep-above work. Call before the toolkit opens its display.
void prefer_x11_backend();

class PlacementTracker {
 public:
  // Restores `window` from `store` and records its moves from then on. Empty on a display without
  // window positions (native Wayland): placement is skipped there, silently.
  static std::unique_ptr<PlacementTracker> attach(placement::PlacementStore& store,
                                                  std::string label, GtkWindow* window);
  ~PlacementTracker();
  PlacementTracker(const PlacementTracker&) = delete;
  PlacementTracker& operator=(const PlacementTracker&) = delete;

  // The window as the store reads it when saving.
  placement::PlacementWindow& window();
  const std::string& label() const { return label_; }

  class GtkPlacementWindow;

 private:
  PlacementTracker(placement::PlacementStore& store, std::string label, GtkWindow* window);
  void on_configure();

  placement::PlacementStore& store_;
  std::string label_;
  GtkWindow* gtk_;
  std::unique_ptr<GtkPlacementWindow> window_;
  gulong configure_handler_ = 0;
  gulong hide_handler_ = 0;
};

}  // namespace sv::platform
