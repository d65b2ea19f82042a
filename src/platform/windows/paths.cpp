#include "platform/paths.h"

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <shlobj.h>

#include "platform/windows/wide.h"

namespace sv::platform {
namespace {

// The user's known folder; the temporary folder when the profile has none (a service account).
std::filesystem::path known_folder(const KNOWNFOLDERID& id) {
  wchar_t* raw = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &raw)) && raw) {
    folder = std::filesystem::path(raw);
  } else {
    folder = std::filesystem::temp_directory_path();
  }
  ::CoTaskMemFree(raw);
  return folder;
}

std::filesystem::path named(const KNOWNFOLDERID& id, const std::string& app_id) {
  return known_folder(id) / std::filesystem::path(windows::widen(app_id));
}

}  // namespace

// Roaming: small settings follow the user to other machines of the domain.
std::filesystem::path config_dir(const std::string& app_id) {
  return named(FOLDERID_RoamingAppData, app_id);
}

// Local: cookies and the web view's storage stay on this machine.
std::filesystem::path data_dir(const std::string& app_id) {
  return named(FOLDERID_LocalAppData, app_id);
}

std::filesystem::path cache_dir(const std::string& app_id) {
  return named(FOLDERID_LocalAppData, app_id) / "cache";
}

}  // namespace sv::platform
