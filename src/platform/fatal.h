// How a start-up failure reaches the player before the process ends with status 101.
#pragma once

#include <string_view>

namespace sv::platform {

// Writes one line naming the program and `reason` to standard error. Where standard error leads
// nowhere a player would look (a Windows program started from its shortcut), the reason is also
// shown in a message box, which waits for the player.
void report_fatal(std::string_view reason);

}  // namespace sv::platform
