// The shape every owner of a native handle shares: one value, given back once by `Close`, moved
// but never copied. A null value is empty.
#pragma once

#include <utility>

namespace sv::platform::windows {

template <class T, class Close>
class UniqueOwner {
 public:
  UniqueOwner() = default;
  explicit UniqueOwner(T value) : value_(value) {}
  ~UniqueOwner() { reset(); }
  UniqueOwner(UniqueOwner&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  UniqueOwner& operator=(UniqueOwner&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = std::exchange(other.value_, nullptr);
    }
    return *this;
  }
  UniqueOwner(const UniqueOwner&) = delete;
  UniqueOwner& operator=(const UniqueOwner&) = delete;

  T get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  // For the calls that hand out a handle.
  T* out() {
    reset();
    return &value_;
  }
  T release() { return std::exchange(value_, nullptr); }
  void reset() {
    if (value_) Close{}(std::exchange(value_, nullptr));
  }

 private:
  T value_ = nullptr;
};

}  // namespace sv::platform::windows
