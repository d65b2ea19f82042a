// The Windows installers an update may bring: recognising the verified download, putting the
// installer on disk, and the command line that starts it. Portable, so that both platforms test
// the rules; only starting the program is left to the Windows backend.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/path_text.h"
#include "common/result.h"

namespace sv::updater {

// How much of itself a Windows installer shows while it runs.
enum class InstallMode { passive, quiet, basic_ui };

enum class UpdateFile {
  zip,   // an archive holding the installer
  nsis,  // "MZ": an NSIS installer program
  msi,   // a compound file: a Windows Installer package
};

// By the first bytes only; anything else fails with "invalid updater binary format".
Result<UpdateFile> recognise_update_file(std::string_view bytes);

// The installer of a download, written into a folder of its own.
struct StagedInstaller {
  std::filesystem::path file;
  bool msi = false;  // a Windows Installer package; otherwise an NSIS installer program
};

// The most a zip may unpack. Only its installer is ever taken out, so this bounds each entry and
// the whole of what is written alike; it is twice the largest download taken.
inline constexpr std::uint64_t kMaxExtractedBytes = 1ull << 30;

// Writes the installer into `folder`, which must exist and be the caller's alone: from a zip its
// first entry named "*.exe" or "*.msi" (under its own file name), otherwise the bytes themselves
// as "<stem>.exe" or "<stem>.msi". An entry larger than `max_extracted`, by its record or by what
// it unpacks to, fails and leaves nothing behind.
Result<StagedInstaller> stage_installer(std::string_view bytes, const std::filesystem::path& folder,
                                        std::string_view stem = "starvane-companion-update",
                                        std::uint64_t max_extracted = kMaxExtractedBytes);

// A folder made afresh for one install in the system's temporary area, private to the user. It
// stays after a hand-over: the installer runs from it once the companion has gone.
Result<std::filesystem::path> make_install_folder();

// What to start, as UTF-8: the program and its parameters as one line.
struct InstallerCommand {
  std::string program;
  std::string parameters;
};

// `arguments` are the companion's own, passed on to the copy the installer starts again;
// `system_root` is %SYSTEMROOT%, where msiexec lives, when it is set.
// Fails where an argument cannot reach the companion unchanged through the installer.
Result<InstallerCommand> installer_command(const StagedInstaller& installer, InstallMode mode,
                                           const std::vector<std::string>& arguments,
                                           const std::optional<std::string>& system_root);

// One passed-on argument on an NSIS command line, read back unchanged by the companion the
// installer starts: quoted (the backslashes before the closing quote doubled) when it is empty or
// holds a blank, a tab or a "/". Refused when the installer's own scan of its command line would
// not leave it alone: it holds a quote, or starts with "/".
Result<std::string> nsis_argument(std::string_view argument);
// One passed-on argument inside MSI's LAUNCHAPPARGS="…", where quotes are doubled twice over.
std::string msi_launch_argument(std::string_view argument);

using sv::path_from_text;
using sv::path_text;

}  // namespace sv::updater
