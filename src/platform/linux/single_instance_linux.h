// One companion per user on Linux: a flock decides the running copy, which listens on a Unix
// socket beside the lock for later launches.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "single_instance/guard_rule.h"
#include "single_instance/handover.h"

namespace sv::platform {

class SingleInstanceGuard;

struct GuardStart {
  single_instance::Role role;
  // Held by the running copy until the exit event; empty in the other roles.
  std::unique_ptr<SingleInstanceGuard> guard;
};

// The start-up step. Takes the lock `<runtime dir>/<app id>.lock`, or hands this launch's working
// directory and command line to the copy that holds it. The running copy gets each later launch
// through `on_handover`, on the main loop. Creates nothing but the lock file (when missing) in
// any copy that does not become the running one. `folder` replaces the per-user runtime folder
// (tests).
GuardStart start_single_instance_guard(const std::string& app_id,
                                       std::function<void(single_instance::Handover)> on_handover,
                                       const std::filesystem::path& folder = {});

// Releases the socket and the lock when destroyed; stops accepting at once.
class SingleInstanceGuard {
 public:
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  struct State;

 private:
  friend GuardStart start_single_instance_guard(const std::string&,
                                                std::function<void(single_instance::Handover)>,
                                                const std::filesystem::path&);
  explicit SingleInstanceGuard(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Shows, un-minimises, raises and focuses a window for a launch that just happened, with a
// time stamp from the display server so that focus-stealing prevention lets it through.
void present_for_launch(GtkWindow* window);

}  // namespace sv::platform
