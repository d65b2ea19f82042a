/*
 * Keeps the records in memory in step with the windows, between one load and one save. `restore`
 * has to come first for each window: it leaves a record under the label, and `moved` and
 * `update_from_window` ignore labels without one. The guard count, shared by `restore` and the
 * platform, makes `moved` drop reports while it is above zero.
 */
#include "placement/placement_store.h"

#include "common/private_file.h"

namespace sv::placement {

PlacementStore::PlacementStore(std::filesystem::path file) : file_(std::move(file)) {}

void PlacementStore::load() {
  auto text = read_file_if_present(file_);
  // A missing, unreadable or malformed file starts afresh, without a word to the player.
  auto read = text && *text ? parse_placements(**text) : Result<Placements>(Placements{});
  placements_ = read ? std::move(*read) : Placements{};
}

void PlacementStore::restore(const std::string& label, PlacementWindow& window) {
  hold_restore_guard();
  const PlacementRecord* record = placements_.find(label);
  if (record && !record->is_default()) {
    auto monitors = window.monitors();
    if (auto target = restore_target(*record, monitors)) (void)window.move_to(*target);
  } else if (auto position = window.outer_position()) {
    PlacementRecord fresh;
    fresh.x = position->x;
    fresh.y = position->y;
    placements_.set(label, std::move(fresh));
  }
  release_restore_guard();
  // Still without a record when the window could not tell its position. A default one lets later
  // moves be recorded, and counts as none at the next restore.
  if (!placements_.find(label)) placements_.set(label, PlacementRecord{});
}

void PlacementStore::moved(const std::string& label, Point outer, bool minimized) {
  if (guard_holds_ > 0 || minimized) return;
  PlacementRecord* record = placements_.find(label);
  if (!record) return;
  // The old point must be copied before it is overwritten: a window at (100, 50) moved to (0, 0)
  // keeps (100, 50) as its previous point, which `restore_target` returns for a maximized record.
  record->prev_x = record->x;
  record->prev_y = record->y;
  record->x = outer.x;
  record->y = outer.y;
}

Status PlacementStore::update_from_window(const std::string& label, PlacementWindow& window) {
  PlacementRecord* record = placements_.find(label);
  if (!record) return Ok();
  auto maximized = window.is_maximized();
  if (!maximized) return maximized.error();
  auto minimized = window.is_minimized();
  if (!minimized) return minimized.error();
  // Success, not failure: the record keeps the last position it had.
  if (*maximized || *minimized) return Ok();
  auto position = window.outer_position();
  if (!position) return position.error();
  record->x = position->x;
  record->y = position->y;
  return Ok();
}

Status PlacementStore::save(const std::vector<std::pair<std::string, PlacementWindow*>>& windows) {
  for (const auto& [label, window] : windows) {
    // A label without a live window is written with its record unchanged.
    if (!window) continue;
    if (auto updated = update_from_window(label, *window); !updated) return updated;
  }
  if (auto folder = ensure_private_folder(file_.parent_path()); !folder) return folder;
  return replace_private_file(file_, serialize_placements(placements_));
}

}  // namespace sv::placement
