// This process as a program: how it was started, and starting another copy the same way.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace sv::platform {

struct Launch {
  std::filesystem::path executable;    // absolute
  std::vector<std::string> arguments;  // without the program name
};

// The arguments this process was started with, without the program, as UTF-8. Windows hands
// main() its arguments in the ANSI code page, so there they are read from the wide command line
// and `argc` and `argv` are not used.
std::vector<std::string> program_arguments(int argc, char** argv);

// How this process was started, its arguments as program_arguments() reads them. Call at
// start-up: after a package upgrade has replaced the file, the running program can no longer find
// its own path.
Result<Launch> current_launch(int argc, char** argv);

// Starts `launch` as a new, independent process.
Status start_process(const Launch& launch);

// No core file and no debugger attaching as the same user: the memory holds the device token and
// cookies. Test builds leave this off, since their harness reads the process's memory figures.
void forbid_core_dumps();

}  // namespace sv::platform
