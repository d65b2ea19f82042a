/*
 * Hands out ids counted up from 1 and keeps each resource under its id until it is closed, taken
 * or cleared. One mutex guards the map and the counter. `close` and `clear` unlink entries under
 * the mutex and call `on_closed` after releasing it; `take` unlinks without that call.
 */
#include "bridge/resources.h"

#include <vector>

namespace sv::bridge {

Rid ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  Rid rid = next_++;
  entries_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(Rid rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  return it == entries_.end() ? nullptr : it->second;
}

bool ResourceTable::close(Rid rid) {
  std::shared_ptr<Resource> closed;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end()) return false;
    closed = std::move(it->second);
    entries_.erase(it);
  }
  // Outside the lock: a resource may call back into the table while it winds down.
  closed->on_closed();
  return true;
}

void ResourceTable::clear() {
  // Owns the resources once the map is emptied; one added during an `on_closed` below stays in the
  // table.
  std::vector<std::shared_ptr<Resource>> closed;
  {
    std::lock_guard lock(mutex_);
    for (auto& [rid, resource] : entries_) closed.push_back(std::move(resource));
    entries_.clear();
  }
  for (auto& resource : closed) resource->on_closed();
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace sv::bridge
