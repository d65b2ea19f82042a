// Launch at login on a Linux desktop: one desktop entry in the user's autostart folder, which
// the session reads at login. The file is the state.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "platform/launch_at_login.h"
#include "platform/linux/desktop_entry.h"

namespace sv::platform {

class AutostartEntry final : public LaunchAtLogin {
 public:
  // `folder` is the autostart folder; the entry is named `<file_stem>.desktop` there.
  AutostartEntry(std::filesystem::path folder, std::string file_stem, EntrySettings settings);

  // Writes the entry afresh (creating the folder), which also switches a switched-off one back on
  // and points it at the running executable.
  Status enable() const override;
  // Deletes the entry; fails with the system's text when there is none.
  Status disable() const override;
  // True when the entry exists and the user has not switched it off ("Hidden" or the GNOME flag).
  // Its Exec path is not compared: an entry left by a moved executable still counts. An entry
  // that cannot be read counts as absent.
  Result<bool> is_enabled() const override;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
  EntrySettings settings_;
};

}  // namespace sv::platform
