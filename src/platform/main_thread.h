// The GTK main thread owns every window, tray and web-view call; other threads hand work to it.
#pragma once

#include <functional>

namespace sv::platform {

// Runs `task` on the main thread's loop, in the order posted. Safe to call from any thread.
void run_on_main(std::function<void()> task);

}  // namespace sv::platform
