// The web view's event handlers that a host connected, so that closing takes every one of them
// off again; and the texts the web view hands out.
#pragma once

#include <WebView2.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sv::platform::windows {

class HandlerRegistrations {
 public:
  // `remove` takes the handler registered as `token` off its event.
  void keep(EventRegistrationToken token, std::function<void(EventRegistrationToken)> remove) {
    removals_.push_back([token, remove = std::move(remove)] { remove(token); });
  }
  void remove_all() {
    for (auto& remove : removals_) remove();
    removals_.clear();
  }

 private:
  std::vector<std::function<void()>> removals_;
};

// A text the web view handed out, as UTF-8; the web view's copy is freed.
std::string take(LPWSTR text);

}  // namespace sv::platform::windows
