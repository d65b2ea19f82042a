// The device token in the Windows Credential Manager: a generic credential per key, filed under
// the application identifier, kept by the system encrypted for this user.
#include "secret/keyring.h"

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <wincred.h>

#include <memory>

#include "platform/windows/wide.h"

namespace sv::secret {
namespace {

using platform::windows::error_text;
using platform::windows::widen;

struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { ::CredFree(credential); }
};

class CredentialManager final : public SecretBackend {
 public:
  explicit CredentialManager(std::string app_id) : app_id_(std::move(app_id)) {}

  Result<std::optional<std::string>> get(const std::string& key) override {
    CREDENTIALW* raw = nullptr;
    if (!::CredReadW(target(key).c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_NOT_FOUND) return std::optional<std::string>{};
      return Fail(error_text("credential lookup failed", code));
    }
    std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
    return std::optional<std::string>(std::in_place,
                                      reinterpret_cast<const char*>(credential->CredentialBlob),
                                      credential->CredentialBlobSize);
  }

  Status set(const std::string& key, const std::string& value) override {
    // The system keeps at most this much; a longer value goes to the file store instead.
    if (value.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
      return Fail("credential store failed: the value is too long");
    }
    std::wstring name = target(key);
    std::wstring user = widen(app_id_);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(value.size());
    credential.CredentialBlob =
        reinterpret_cast<BYTE*>(const_cast<char*>(value.data()));  // only read
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;  // this machine, this user, across sign-ins
    if (!::CredWriteW(&credential, 0)) return Fail(error_text("credential store failed"));
    return Ok();
  }

  Status remove(const std::string& key) override {
    if (!::CredDeleteW(target(key).c_str(), CRED_TYPE_GENERIC, 0)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_NOT_FOUND) return Ok();  // already gone
      return Fail(error_text("credential clear failed", code));
    }
    return Ok();
  }

 private:
  std::wstring target(const std::string& key) const { return widen(app_id_ + "/" + key); }

  std::string app_id_;
};

}  // namespace

std::unique_ptr<SecretBackend> make_keyring(std::string app_id) {
  return std::make_unique<CredentialManager>(std::move(app_id));
}

}  // namespace sv::secret
