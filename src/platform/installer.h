// Installing a verified update: the platform's installer takes the downloaded bytes and either
// finishes while the companion waits, or takes over and starts the companion again itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "updater/windows_install.h"

namespace sv::platform {

enum class InstallOutcome {
  // The installer ran to its end (Linux packages): the page asks for a restart next.
  returned,
  // The installer runs on its own and will start the companion again when it is done (the
  // Windows installers): the companion runs its orderly exit at once, with status 0.
  handed_over,
};

// Called on a worker thread.
class Installer {
 public:
  virtual ~Installer() = default;
  // `kind` is how this copy was packaged ("deb", "nsis", "msi", ...; empty when nothing was
  // recorded). `bytes` have passed the signature check. Nothing is started for bytes that are
  // not an installer this copy can use.
  virtual Result<InstallOutcome> install(std::string_view kind, std::string_view bytes) = 0;
};

struct InstallerSettings {
  // The arguments the companion was started with (UTF-8, without the program), passed on to the
  // copy a handing-over installer starts.
  std::vector<std::string> arguments;
  // How much a Windows installer shows of itself.
  updater::InstallMode install_mode = updater::InstallMode::passive;
  // Linux: the command that installs a Debian package, its path appended as the last argument.
  std::vector<std::string> package_command;
};

std::unique_ptr<Installer> make_installer(InstallerSettings settings);

}  // namespace sv::platform
