// Launch at login: one desktop entry in the user's autostart folder. The file is the state.
#pragma once

#include <filesystem>

#include "autostart/desktop_entry.h"
#include "common/result.h"

namespace sv::autostart {

class AutostartEntry {
 public:
  // `folder` is the autostart folder; the entry is named `<file_stem>.desktop` there.
  AutostartEntry(std::filesystem::path folder, std::string file_stem, EntrySettings settings);

  // Writes the entry afresh (creating the folder), which also switches a switched-off one back on
  // and points it at the running executable.
  Status enable() const;
  // Deletes the entry; fails with the system's text when there is none.
  Status disable() const;
  // True when the entry exists and the user has not switched it off. Its Exec path is not
  // compared: an entry left by a moved executable still counts.
  bool is_enabled() const;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
  EntrySettings settings_;
};

}  // namespace sv::autostart
