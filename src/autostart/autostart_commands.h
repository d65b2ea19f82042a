// The bridge group `autostart`: is_enabled, enable, disable.
#pragma once

#include <memory>

#include "bridge/dispatcher.h"
#include "common/worker_pool.h"
#include "platform/launch_at_login.h"

namespace sv::autostart {

// The file or registry work runs on `workers`, never on the thread that dispatches. Failures
// reach the page as the system's texts.
void register_autostart_commands(bridge::Dispatcher& dispatcher,
                                 std::shared_ptr<const platform::LaunchAtLogin> entry,
                                 WorkerPool& workers);

}  // namespace sv::autostart
