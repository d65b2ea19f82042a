// Windows installs a verified update by starting its installer (NSIS program or Windows Installer
// package) and leaving: the installer replaces the files and starts the companion again.
#include "platform/installer.h"

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <objbase.h>
#include <shellapi.h>

#include "common/private_file.h"
#include "platform/windows/wide.h"

namespace sv::platform {
namespace {

using windows::narrow;
using windows::widen;

std::optional<std::string> system_root() {
  const DWORD needed = ::GetEnvironmentVariableW(L"SYSTEMROOT", nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"SYSTEMROOT", value.data(), needed);
  if (length == 0 || length >= needed) return std::nullopt;
  value.resize(length);
  return narrow(value);
}

class WindowsInstaller final : public Installer {
 public:
  WindowsInstaller(std::vector<std::string> arguments, updater::InstallMode mode)
      : arguments_(std::move(arguments)), mode_(mode) {}

  // Whatever this copy was packaged as, the file itself says which installer it is.
  Result<InstallOutcome> install(std::string_view, std::string_view bytes) override {
    if (auto kind = updater::recognise_update_file(bytes); !kind) return kind.error();
    auto folder = updater::make_install_folder();
    if (!folder) return folder.error();
    // The standard library's permissions do not reach Windows access lists: the folder the
    // installer runs from gets this user's alone, so nobody can swap the file before it starts.
    if (auto tightened = ensure_private_folder(*folder); !tightened) return tightened.error();
    auto staged = updater::stage_installer(bytes, *folder);
    if (!staged) return staged.error();
    auto command = updater::installer_command(*staged, mode_, arguments_, system_root());
    if (!command) return command.error();
    const std::wstring program = widen(command->program);
    const std::wstring parameters = widen(command->parameters);
    // The shell's "open" verb runs the program as a double click would, elevation prompt included
    // should an installer ask for one. This is a worker thread: COM is set up for the call.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool started = ::ShellExecuteExW(&info);
    const DWORD code = ::GetLastError();
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (!started)
      return Fail(windows::error_text("cannot start the installer " + command->program, code));
    return InstallOutcome::handed_over;
  }

 private:
  std::vector<std::string> arguments_;
  updater::InstallMode mode_;
};

}  // namespace

std::unique_ptr<Installer> make_installer(InstallerSettings settings) {
  return std::make_unique<WindowsInstaller>(std::move(settings.arguments), settings.install_mode);
}

}  // namespace sv::platform
