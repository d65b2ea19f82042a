// The updater group of bridge operations: check, download, install and download_and_install.
#pragma once

#include <functional>
#include <memory>

#include "bridge/dispatcher.h"
#include "common/worker_pool.h"
#include "updater/updater.h"

namespace sv::updater {

// Checks, downloads and installs run on the workers; the page gets their replies later. An
// installer that takes over gets no reply to the page: `hand_over` runs instead (on the worker)
// and ends the companion.
void register_updater_commands(bridge::Dispatcher& dispatcher, std::shared_ptr<Updater> updater,
                               WorkerPool& workers, std::function<void()> hand_over);

}  // namespace sv::updater
