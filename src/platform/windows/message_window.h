// The main thread's hidden message-only window: where other threads' work for the main thread
// arrives, and the owner of the main loop's timers. Created while the program starts, on the
// thread that runs main(), so it exists before any other thread could post to it.
#pragma once

#include <windows.h>

namespace sv::platform::windows {

HWND message_window();

}  // namespace sv::platform::windows
