// The desktop's keyring (Secret Service) as a secret backend.
#pragma once

#include <memory>
#include <string>

#include "secret/secret_store.h"

namespace sv::secret {

// Items are filed under the application identifier. Calls block on D-Bus.
std::unique_ptr<SecretBackend> make_keyring(std::string app_id);

}  // namespace sv::secret
