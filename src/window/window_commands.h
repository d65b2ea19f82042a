// The window group of the bridge: sizing, stacking, showing and querying the main window.
#pragma once

#include "bridge/dispatcher.h"
#include "window/window.h"

namespace sv::window {

// Handlers run on the main thread, where the dispatcher is called; `window` outlives them.
void register_window_commands(bridge::Dispatcher& dispatcher, Window& window);

}  // namespace sv::window
