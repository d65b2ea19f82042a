/*
 * Stores secrets through libsecret, each found by the pair of application id and key. Lookup,
 * store and clear pass the same schema and attributes, so they address the same item. The calls
 * are synchronous and block the calling thread until the secret service answers.
 */
#include "secret/keyring.h"

#include <libsecret/secret.h>

#include "platform/linux/gobject_ptr.h"

namespace sv::secret {
namespace {

// The null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.starvane.companion.Secret",
      SECRET_SCHEMA_NONE,
      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &kSchema;
}

// Takes ownership of `raw` and frees it after copying its message; a null error leaves just
// `what`.
Error failure(GError* raw, const char* what) {
  platform::GErrorPtr error(raw);
  return Fail(std::string(what) + (error ? std::string(": ") + error->message : ""));
}

class Keyring : public SecretBackend {
 public:
  explicit Keyring(std::string app_id) : app_id_(std::move(app_id)) {}

  Result<std::optional<std::string>> get(const std::string& key) override {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "application",
                                               app_id_.c_str(), "key", key.c_str(), nullptr);
    if (error) return failure(error, "keyring lookup failed");
    // Null without an error means no such item: an empty optional, not a failure.
    if (!value) return std::optional<std::string>{};
    std::optional<std::string> found(value);
    // Memory from the lookup goes back through libsecret's own free, which also wipes it.
    secret_password_free(value);
    return found;
  }

  Status set(const std::string& key, const std::string& value) override {
    GError* error = nullptr;
    std::string label = app_id_ + " " + key;
    // Storing under attributes already present replaces that item's secret. The label is only for
    // display and takes no part in lookups.
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                               nullptr, &error, "application", app_id_.c_str(), "key", key.c_str(),
                               nullptr);
    if (error) return failure(error, "keyring store failed");
    return Ok();
  }

  Status remove(const std::string& key) override {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "application", app_id_.c_str(), "key",
                               key.c_str(), nullptr);
    // Only an error counts as failure, so removing a key that was never stored succeeds.
    if (error) return failure(error, "keyring clear failed");
    return Ok();
  }

 private:
  std::string app_id_;
};

}  // namespace

std::unique_ptr<SecretBackend> make_keyring(std::string app_id) {
  return std::make_unique<Keyring>(std::move(app_id));
}

}  // namespace sv::secret
