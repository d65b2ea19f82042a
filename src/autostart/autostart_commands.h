// The bridge group `autostart`: is_enabled, enable, disable.
#pragma once

#include <memory>

#include "autostart/autostart_entry.h"
#include "bridge/dispatcher.h"
#include "common/worker_pool.h"

namespace sv::autostart {

// The file work runs on `workers`, never on the thread that dispatches.
void register_autostart_commands(bridge::Dispatcher& dispatcher,
                                 std::shared_ptr<const AutostartEntry> entry, WorkerPool& workers);

}  // namespace sv::autostart
