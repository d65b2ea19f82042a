// The secret group of the bridge: get, set and delete one named secret.
#pragma once

#include <memory>

#include "bridge/dispatcher.h"
#include "common/worker_pool.h"
#include "secret/secret_store.h"

namespace sv::secret {

void register_secret_commands(bridge::Dispatcher& dispatcher, std::shared_ptr<SecretStore> store,
                              WorkerPool& workers);

}  // namespace sv::secret
