// The main loop every window, tray and web-view call runs on; one per process.
#pragma once

#include <functional>

#include "common/result.h"

namespace sv::platform {

// Connects to the desktop (the display); fails when there is none. Reads and may remove the
// toolkit's own command-line options.
Status open_desktop(int& argc, char**& argv);

// Runs until quit_main_loop().
void run_main_loop();
// Main thread; run_main_loop() returns once the current callback is done.
void quit_main_loop();

// Calls `request` on the main loop when the session asks the process to end (SIGTERM at logout,
// SIGINT, SIGHUP), instead of the signal's default of ending it on the spot.
void on_end_request(std::function<void()> request);

}  // namespace sv::platform
