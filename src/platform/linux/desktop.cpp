/*
 * Joins the platform-neutral desktop interfaces to their GTK and Linux counterparts. Windows are
 * turned into their GtkWindow, and the guard and tracker that come back are wrapped in small
 * owning classes, so callers never see the Linux types.
 */
#include "platform/desktop.h"

#include "platform/linux/main_window.h"
#include "platform/linux/placement_linux.h"
#include "platform/linux/single_instance_linux.h"

namespace sv::platform {
namespace {

// The cast is unchecked: every window passed in must be a gtk::MainWindow.
GtkWindow* gtk_of(window::Window& window) { return static_cast<gtk::MainWindow&>(window).gtk(); }

// Exists only to keep the inner guard alive; destroying it destroys that guard.
class HeldGuard final : public InstanceGuard {
 public:
  explicit HeldGuard(std::unique_ptr<SingleInstanceGuard> guard) : guard_(std::move(guard)) {}

 private:
  std::unique_ptr<SingleInstanceGuard> guard_;
};

class GtkPlacementTracking final : public PlacementTracking {
 public:
  explicit GtkPlacementTracking(std::unique_ptr<PlacementTracker> tracker)
      : tracker_(std::move(tracker)) {}
  placement::PlacementWindow& window() override { return tracker_->window(); }
  const std::string& label() const override { return tracker_->label(); }

 private:
  std::unique_ptr<PlacementTracker> tracker_;
};

}  // namespace

InstanceStart guard_single_instance(const std::string& app_id,
                                    std::function<void(single_instance::Handover)> on_handover) {
  auto started = start_single_instance_guard(app_id, std::move(on_handover));
  InstanceStart out{started.role, nullptr};
  // Without a guard the result's pointer stays null, and the role alone tells the outcome.
  if (started.guard) out.guard = std::make_unique<HeldGuard>(std::move(started.guard));
  return out;
}

// Not a recursion: the GtkWindow pointer selects the other overload.
void present_for_launch(window::Window& window) { present_for_launch(gtk_of(window)); }

std::unique_ptr<PlacementTracking> track_placement(placement::PlacementStore& store,
                                                   std::string label, window::Window& window) {
  auto tracker = PlacementTracker::attach(store, std::move(label), gtk_of(window));
  // Null when no tracker could be attached, so callers must check.
  if (!tracker) return nullptr;
  return std::make_unique<GtkPlacementTracking>(std::move(tracker));
}

}  // namespace sv::platform
