// A native service: registered in a fixed order, started in that order, told when the app exits.
#pragma once

#include <functional>
#include <string>

#include "common/result.h"

namespace sv::app {

struct Service {
  std::string name;
  // The start-up step; a failure is fatal. Empty when the service has nothing to start.
  std::function<Status()> start;
  // Runs once on the way out, in registration order.
  std::function<void()> on_exit;
};

}  // namespace sv::app
