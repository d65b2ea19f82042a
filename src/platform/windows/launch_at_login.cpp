#include <array>

#include "platform/windows/launch_at_login_windows.h"
#include "platform/windows/unique_key.h"
#include "platform/windows/wide.h"

namespace sv::platform {
namespace windows {
namespace {

// Explorer's approval: the first byte says how it was set, and a switched-off entry carries the
// time it was switched off in the last eight. Ours is "on", set by the program.
constexpr std::array<BYTE, 12> kApproved = {0x02};
constexpr DWORD kApprovalStampBytes = 8;

// The system's own text for a registry error, as the page shows it ("The system cannot find the
// file specified" for a missing value).
Error system_failure(LSTATUS code) {
  std::string text = system_message(static_cast<DWORD>(code));
  if (text.empty()) return Fail("registry error " + std::to_string(code));
  return Fail(std::move(text));
}

class RunKeyEntry final : public LaunchAtLogin {
 public:
  RunKeyEntry(HKEY root, LaunchAtLoginSettings settings)
      : root_(root),
        name_(widen(settings.product_name)),
        command_(L"\"" + settings.executable.wstring() + L"\" ") {}

  Result<bool> is_enabled() const override {
    UniqueKey run;
    if (LSTATUS opened = ::RegOpenKeyExW(root_, kRunKey, 0, KEY_QUERY_VALUE, run.out());
        opened != ERROR_SUCCESS) {
      return system_failure(opened);
    }
    if (::RegQueryValueExW(run.get(), name_.c_str(), nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      return false;
    }
    UniqueKey approval;
    if (::RegOpenKeyExW(root_, kApprovalKey, 0, KEY_QUERY_VALUE, approval.out()) != ERROR_SUCCESS) {
      return true;
    }
    DWORD size = 0;
    if (::RegQueryValueExW(approval.get(), name_.c_str(), nullptr, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < kApprovalStampBytes) {
      return true;
    }
    std::string value(size, '\0');
    if (::RegQueryValueExW(approval.get(), name_.c_str(), nullptr, nullptr,
                           reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS ||
        size < kApprovalStampBytes) {
      return true;
    }
    value.resize(size);
    for (DWORD i = size - kApprovalStampBytes; i < size; ++i) {
      if (value[i] != '\0') return false;
    }
    return true;
  }

  Status enable() const override {
    UniqueKey run;
    if (LSTATUS opened = ::RegOpenKeyExW(root_, kRunKey, 0, KEY_SET_VALUE, run.out());
        opened != ERROR_SUCCESS) {
      return system_failure(opened);
    }
    const auto bytes = static_cast<DWORD>((command_.size() + 1) * sizeof(wchar_t));
    if (LSTATUS written = ::RegSetValueExW(run.get(), name_.c_str(), 0, REG_SZ,
                                           reinterpret_cast<const BYTE*>(command_.c_str()), bytes);
        written != ERROR_SUCCESS) {
      return system_failure(written);
    }
    // Explorer makes the approval key itself once the user has been to the start-up list; until
    // then every entry counts as approved, and we never make it.
    UniqueKey approval;
    if (::RegOpenKeyExW(root_, kApprovalKey, 0, KEY_SET_VALUE, approval.out()) != ERROR_SUCCESS) {
      return Ok();
    }
    if (LSTATUS written = ::RegSetValueExW(approval.get(), name_.c_str(), 0, REG_BINARY,
                                           kApproved.data(), kApproved.size());
        written != ERROR_SUCCESS) {
      return system_failure(written);
    }
    return Ok();
  }

  Status disable() const override {
    UniqueKey run;
    if (LSTATUS opened = ::RegOpenKeyExW(root_, kRunKey, 0, KEY_SET_VALUE, run.out());
        opened != ERROR_SUCCESS) {
      return system_failure(opened);
    }
    if (LSTATUS deleted = ::RegDeleteValueW(run.get(), name_.c_str()); deleted != ERROR_SUCCESS) {
      return system_failure(deleted);
    }
    return Ok();
  }

 private:
  HKEY root_;
  std::wstring name_;
  std::wstring command_;
};

}  // namespace

std::unique_ptr<LaunchAtLogin> make_registry_launch_at_login(HKEY root,
                                                             LaunchAtLoginSettings settings) {
  return std::make_unique<RunKeyEntry>(root, std::move(settings));
}

}  // namespace windows

std::unique_ptr<LaunchAtLogin> make_launch_at_login(LaunchAtLoginSettings settings) {
  return windows::make_registry_launch_at_login(HKEY_CURRENT_USER, std::move(settings));
}

}  // namespace sv::platform
