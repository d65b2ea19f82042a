// Desktop services that reach into the main window or the session: the single-instance guard and
// the window placement tracking. Each platform supplies them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "placement/placement_store.h"
#include "single_instance/guard_rule.h"
#include "single_instance/handover.h"
#include "window/window.h"

namespace sv::platform {

// Held by the running copy until the exit event; releasing it lets the next copy run.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
};

struct InstanceStart {
  single_instance::Role role;
  std::unique_ptr<InstanceGuard> guard;  // empty unless this copy is the running one
};

InstanceStart guard_single_instance(const std::string& app_id,
                                    std::function<void(single_instance::Handover)> on_handover);

// Brings the window to the player for a second launch: shown, un-minimised, raised, focused.
void present_for_launch(window::Window& window);

// Restores the window's place and records its moves; see track_placement.
class PlacementTracking {
 public:
  virtual ~PlacementTracking() = default;
  virtual placement::PlacementWindow& window() = 0;
  virtual const std::string& label() const = 0;
};

// Empty on a display without window positions (native Wayland): placement is skipped there.
std::unique_ptr<PlacementTracking> track_placement(placement::PlacementStore& store,
                                                   std::string label, window::Window& window);

}  // namespace sv::platform
