/*
 * FileSecrets loads the whole JSON object on each call and writes all of it back after a change.
 * SecretStore puts the keyring in front of the file and holds one mutex through each call, so two
 * load-change-save rounds of the same store cannot overlap and lose a value. The storage methods
 * do not call check_key; callers run it first.
 */
#include "secret/secret_store.h"

#include <algorithm>
#include <cctype>

#include "common/bounded_json.h"
#include "common/private_file.h"

namespace sv::secret {
namespace {

using Json = nlohmann::ordered_json;

// A handful of short tokens.
constexpr std::size_t kMaxFileBytes = 1u << 20;

Result<Json> load(const std::filesystem::path& file) {
  auto text = read_file_if_present(file);
  // A failed read is an error, unlike a missing file: treating it as empty would let the next set
  // replace every stored secret with a single one.
  if (!text) return text.error();
  if (!*text || (*text)->empty()) return Json::object();
  auto parsed = read_json(**text, {.source = "the secret file", .max_bytes = kMaxFileBytes});
  // A damaged file loses its secrets but must not stop new ones from being stored.
  if (!parsed || !parsed->is_object()) return Json::object();
  return std::move(*parsed);
}

Status save(const std::filesystem::path& file, const Json& secrets) {
  if (auto folder = ensure_private_folder(file.parent_path()); !folder) return folder;
  return replace_private_file(file, secrets.dump());
}

}  // namespace

Status check_key(const std::string& key) {
  // isalnum is undefined for negative values, hence the cast. "device.token-1" passes; "a/b" and a
  // name of 65 characters do not.
  bool fine = !key.empty() && key.size() <= 64 && std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
  if (!fine) return Fail("invalid secret key");
  return Ok();
}

Result<std::optional<std::string>> FileSecrets::get(const std::string& key) {
  auto secrets = load(file_);
  if (!secrets) return secrets.error();
  auto it = secrets->find(key);
  // A value that is not a string counts as absent.
  if (it == secrets->end() || !it->is_string()) return std::optional<std::string>{};
  return std::optional<std::string>{it->get<std::string>()};
}

Status FileSecrets::set(const std::string& key, const std::string& value) {
  auto secrets = load(file_);
  if (!secrets) return secrets.error();
  (*secrets)[key] = value;
  return save(file_, *secrets);
}

Status FileSecrets::remove(const std::string& key) {
  auto secrets = load(file_);
  if (!secrets) return secrets.error();
  // Removing an unknown key succeeds without rewriting the file.
  if (secrets->erase(key) == 0) return Ok();
  return save(file_, *secrets);
}

Result<std::optional<std::string>> SecretStore::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (keyring_) {
    auto stored = keyring_->get(key);
    if (stored && *stored) return stored;
  }
  // Also where the keyring answered "nothing": an earlier run may have had no keyring.
  return file_->get(key);
}

Status SecretStore::set(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  if (keyring_ && keyring_->set(key, value)) {
    // The file copy is stale now; leave no secret behind in it.
    (void)file_->remove(key);
    return Ok();
  }
  return file_->set(key, value);
}

Status SecretStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  Status from_file = file_->remove(key);
  if (keyring_) (void)keyring_->remove(key);
  return from_file;
}

}  // namespace sv::secret
