// The desktop entry that desktop sessions read from the autostart folder at login.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace sv::platform {

struct EntrySettings {
  std::string name;        // the product name
  std::string executable;  // absolute path of the running executable
  std::string icon;        // the application identifier
};

// One argument of an Exec line: quoted when it holds a reserved character, with "%" doubled, and
// escaped once more as a string value, the order the Desktop Entry rules require.
std::string exec_argument(std::string_view argument);

// The whole entry. Fails when a value cannot be carried (not UTF-8, or a control character that
// the format has no escape for).
Result<std::string> entry_text(const EntrySettings& settings);

// True when the user has switched the entry off without removing it: "Hidden=true" or
// "X-GNOME-Autostart-enabled=false" in the [Desktop Entry] group.
bool is_switched_off(std::string_view entry);

}  // namespace sv::platform
