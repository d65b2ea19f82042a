// Remembers where each window was left: loaded once at start, kept current while the windows move,
// written once on the way out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "placement/placement_record.h"
#include "placement/restore_rule.h"

namespace sv::placement {

// What the store needs from a window and the system it is shown on.
class PlacementWindow {
 public:
  virtual ~PlacementWindow() = default;
  virtual Result<Point> outer_position() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Status move_to(Point outer) = 0;
  virtual std::vector<MonitorArea> monitors() = 0;
};

// Every call comes from the thread that owns the windows.
class PlacementStore {
 public:
  // `file` is the placement file; its folder is created when saving.
  explicit PlacementStore(std::filesystem::path file);

  // A missing, unreadable or malformed file leaves the map empty, silently.
  void load();

  // Puts a newly created window back where its record says, or records where the system put it.
  // The restore guard is held throughout, so moves the restore itself causes are not recorded.
  void restore(const std::string& label, PlacementWindow& window);

  // A window reports a new outer position. Not recorded while minimised or while the restore
  // guard is held.
  void moved(const std::string& label, Point outer, bool minimized);

  // Takes the window's current position, unless it is maximised or minimised.
  Status update_from_window(const std::string& label, PlacementWindow& window);

  // Updates every record that has a live window, then replaces the file. Any failure writes
  // nothing.
  Status save(const std::vector<std::pair<std::string, PlacementWindow*>>& windows);

  // Where the system moves windows after being asked (rather than at once), the platform holds
  // the guard until the restoring move has landed. Holds nest.
  void hold_restore_guard() { ++guard_holds_; }
  void release_restore_guard() {
    if (guard_holds_ > 0) --guard_holds_;
  }

  const Placements& placements() const { return placements_; }

 private:
  std::filesystem::path file_;
  Placements placements_;
  int guard_holds_ = 0;
};

}  // namespace sv::placement
