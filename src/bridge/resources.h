// Native objects handed to a page as integer resource ids.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace sv::bridge {

using Rid = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
  // Called when the page releases the id or goes away, so pending work can stop early.
  virtual void on_closed() {}
};

// One table per window. Safe to use from any thread.
class ResourceTable {
 public:
  Rid add(std::shared_ptr<Resource> resource);

  template <class T>
  std::shared_ptr<T> get(Rid rid) const {
    return std::dynamic_pointer_cast<T>(find(rid));
  }

  // Removes the entry and hands it over; null when there is none of that type.
  template <class T>
  std::shared_ptr<T> take(Rid rid) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end()) return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(it->second);
    if (typed) entries_.erase(it);
    return typed;
  }

  // Releases one entry; false when the id names nothing.
  bool close(Rid rid);
  // Releases everything, as when the page goes away.
  void clear();
  std::size_t size() const;

 private:
  std::shared_ptr<Resource> find(Rid rid) const;

  mutable std::mutex mutex_;
  std::unordered_map<Rid, std::shared_ptr<Resource>> entries_;
  Rid next_ = 1;
};

}  // namespace sv::bridge
