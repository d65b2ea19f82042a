// Hands URLs to the desktop's default handler (the default browser for web addresses).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace sv::opener {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // Starts the handler; `done` runs once, on any thread, with the outcome.
  virtual void launch(std::string url, std::function<void(Status)> done) = 0;
};

// The desktop's own launcher; no shell ever sees the URL.
std::shared_ptr<UrlLauncher> make_desktop_launcher();

}  // namespace sv::opener
