#include "app/config.h"

#include "app/build_settings.h"

namespace sv::app {

Result<Config> build_config() {
  Config config;
  config.app_id = STARVANE_APP_ID;
  config.game_domain = STARVANE_GAME_DOMAIN;
  config.automation = STARVANE_AUTOMATION;
  config.local_origin = config.scheme + "://localhost";
  if (config.app_id.empty()) return Fail("the application identifier is empty");
  return config;
}

}  // namespace sv::app
