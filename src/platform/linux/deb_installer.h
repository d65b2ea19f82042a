// Installs a verified Debian package with the configured command, and waits for it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "updater/updater.h"

namespace sv::platform {

// `command` is the program and its first arguments; the package's absolute path is appended as
// the last argument. The program is looked up on PATH when it has no slash.
std::unique_ptr<updater::PackageInstaller> make_deb_installer(std::vector<std::string> command);

}  // namespace sv::platform
