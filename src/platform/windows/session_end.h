// The session's end reaches a program as WM_QUERYENDSESSION and WM_ENDSESSION, sent to its
// top-level windows only (never to message-only ones): a hidden top-level window of its own
// answers them for the whole program.
#pragma once

#include <windows.h>

#include <functional>

namespace sv::platform::windows {

// Main thread. `end` runs once, on the main thread, when the session is really ending; the
// process may be ended as soon as it returns, so it must leave everything written. Calling again
// replaces `end`.
void watch_session_end(std::function<void()> end);

// The window that answers; null until watch_session_end has run or when it could not be made.
HWND session_end_window();

}  // namespace sv::platform::windows
