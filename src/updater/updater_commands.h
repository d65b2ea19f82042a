// The updater group of bridge operations: check, download, install and download_and_install.
#pragma once

#include <memory>

#include "bridge/dispatcher.h"
#include "common/worker_pool.h"
#include "updater/updater.h"

namespace sv::updater {

// Checks, downloads and installs run on the workers; the page gets their replies later.
void register_updater_commands(bridge::Dispatcher& dispatcher, std::shared_ptr<Updater> updater,
                               WorkerPool& workers);

}  // namespace sv::updater
