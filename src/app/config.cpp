/*
 * Fills the configuration from compiled-in build constants and from answers of the platform layer,
 * then derives the updater's settings from the finished result. Only an empty application
 * identifier is refused; other empty values pass through.
 */
#include "app/config.h"

#include "app/build_settings.h"
#include "platform/conventions.h"

namespace sv::app {

Result<Config> build_config() {
  Config config;
  config.version = STARVANE_VERSION;
  config.app_id = STARVANE_APP_ID;
  config.backend_url = STARVANE_BACKEND_URL;
  config.game_domain = STARVANE_GAME_DOMAIN;
  config.update_pubkey = STARVANE_UPDATE_PUBKEY;
  config.installer_kind = STARVANE_INSTALLER_KIND;
  config.deb_installer = {STARVANE_DEB_INSTALLER};
  config.automation = STARVANE_AUTOMATION;
  // Needs `scheme` to be set already; here that is the default from the struct.
  config.local_origin = sv::platform::private_origin(config.scheme);
  config.notification_permission = sv::platform::initial_notification_permission();
  config.update_target = sv::platform::update_target();
  if (config.app_id.empty()) return Fail("the application identifier is empty");
  return config;
}

// The doubled braces stay in the endpoint as literal placeholders; only the backend address is
// filled in.
updater::UpdaterSettings update_settings(const Config& config) {
  return {
      .endpoints = {config.backend_url + "/desktop/update/{{target}}/{{arch}}/{{current_version}}"},
      .current_version = config.version,
      .target = config.update_target,
      .installer_kind = config.installer_kind,
      .public_key = config.update_pubkey};
}

}  // namespace sv::app
