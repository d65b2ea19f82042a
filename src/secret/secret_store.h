// Small secrets of the page (the device token) kept outside the web view's storage: in the
// desktop's keyring, or where none runs, in a file only the user can read.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"

namespace sv::secret {

class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  virtual Result<std::optional<std::string>> get(const std::string& key) = 0;
  virtual Status set(const std::string& key, const std::string& value) = 0;
  virtual Status remove(const std::string& key) = 0;
};

// One JSON object of key → value in a private file, rewritten atomically.
class FileSecrets : public SecretBackend {
 public:
  explicit FileSecrets(std::filesystem::path file) : file_(std::move(file)) {}
  Result<std::optional<std::string>> get(const std::string& key) override;
  Status set(const std::string& key, const std::string& value) override;
  Status remove(const std::string& key) override;

 private:
  std::filesystem::path file_;
};

// Prefers the keyring; falls back to the file when the keyring fails (no Secret Service).
// Calls may block on D-Bus: keep them off the main thread. Safe from any thread.
class SecretStore {
 public:
  SecretStore(std::unique_ptr<SecretBackend> keyring, std::unique_ptr<SecretBackend> file)
      : keyring_(std::move(keyring)), file_(std::move(file)) {}

  Result<std::optional<std::string>> get(const std::string& key);
  Status set(const std::string& key, const std::string& value);
  Status remove(const std::string& key);

 private:
  std::mutex mutex_;
  std::unique_ptr<SecretBackend> keyring_;
  std::unique_ptr<SecretBackend> file_;
};

// Keys are short names chosen by the page; anything else is refused before it reaches storage.
Status check_key(const std::string& key);

}  // namespace sv::secret
