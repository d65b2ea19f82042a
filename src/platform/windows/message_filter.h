// A copy running with higher rights (started elevated) receives from programs with lower rights
// only the messages each of its windows lets through: the hand-over of a normal second launch, and
// Explorer's announcement that its taskbar is back.
#pragma once

#include <windows.h>

namespace sv::platform::windows {

// False when the system refused.
bool let_through_from_lower_rights(HWND window, UINT message);

}  // namespace sv::platform::windows
