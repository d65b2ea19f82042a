// Launch at login: one entry in the current user's list of programs the session starts at sign-in
// (an autostart desktop entry on Linux, the Run key on Windows). The entry is the state.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"

namespace sv::platform {

// Called on worker threads, possibly two at once; each call stands alone.
class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;

  // True when the entry exists and the user has not switched it off in the system's settings.
  // Only its presence counts: an entry naming a moved executable still counts. Fails only when
  // the list itself cannot be read.
  virtual Result<bool> is_enabled() const = 0;
  // Writes the entry afresh for the running executable, which also switches a switched-off one
  // back on.
  virtual Status enable() const = 0;
  // Removes the entry; fails with the system's text when there is none.
  virtual Status disable() const = 0;
};

struct LaunchAtLoginSettings {
  std::string product_name;          // the entry's visible name (the Run value's name on Windows)
  std::string app_id;                // names the entry where the system keeps one file per program
  std::filesystem::path executable;  // the running program, absolute, taken at start-up
};

std::unique_ptr<LaunchAtLogin> make_launch_at_login(LaunchAtLoginSettings settings);

}  // namespace sv::platform
