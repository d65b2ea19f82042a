#include "app/config.h"

#include <pthread.h>

#include <exception>
#include <memory>
#include <optional>

#include "app/build_settings.h"

namespace sv::app {

Result<Config> build_config() {
  Config config;
  config.version = STARVANE_VERSION;
  config.app_id = STARVANE_APP_ID;
  config.backend_url = STARVANE_BACKEND_URL;
  config.website_url = STARVANE_WEBSITE_URL;
  config.game_domain = STARVANE_GAME_DOMAIN;
  config.update_pubkey = STARVANE_UPDATE_PUBKEY;
  config.installer_kind = STARVANE_INSTALLER_KIND;
  config.deb_installer = {STARVANE_DEB_INSTALLER};
  config.automation = STARVANE_AUTOMATION;
  config.local_origin = config.scheme + "://localhost";
  if (config.app_id.empty()) return Fail("the application identifier is empty");
  return config;
}

Result<Config> build_config_on_own_thread() {
  struct Job {
    std::optional<Result<Config>> result;
  } job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return Fail("unable to create thread with 8MiB stack");
  std::unique_ptr<pthread_attr_t, decltype(&pthread_attr_destroy)> attr_guard(&attr,
                                                                              pthread_attr_destroy);
  if (pthread_attr_setstacksize(&attr, 8u << 20) != 0) {
    return Fail("unable to create thread with 8MiB stack");
  }
  pthread_t thread;
  auto body = [](void* data) -> void* {
    auto* job = static_cast<Job*>(data);
    try {
      job->result.emplace(build_config());
    } catch (const std::exception& error) {
      job->result.emplace(Fail(error.what()));
    }
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &job) != 0) {
    return Fail("unable to create thread with 8MiB stack");
  }
  pthread_join(thread, nullptr);
  if (!job.result) return Fail("creating the generated configuration failed");
  if (!job.result->ok()) {
    return Fail("creating the generated configuration failed: " + job.result->error().message);
  }
  return std::move(*job.result);
}

}  // namespace sv::app
