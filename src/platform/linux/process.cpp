/*
 * Records how this process was started, as a resolved executable path plus its arguments, and
 * spawns a program from such a record without waiting for it.
 */
#include "platform/process.h"

#include <glib.h>
#include <sys/prctl.h>

#include <memory>

#include "platform/linux/gobject_ptr.h"

namespace sv::platform {

// The kernel hands over bytes; the desktop's file names and arguments are UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  // Starts at 1 because argv[0] is covered by the executable path; an argc of 0 or 1 gives an
  // empty list.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

Result<Launch> current_launch(int argc, char** argv) {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Fail("cannot find the running program: " + error.message());
  return Launch{std::move(executable), program_arguments(argc, argv)};
}

void forbid_core_dumps() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

Status start_process(const Launch& launch) {
  std::vector<char*> argv;
  // argv below holds bare pointers, so this string and the writable copy of the arguments must
  // outlive the spawn call.
  std::string program = launch.executable.string();
  argv.push_back(program.data());
  std::vector<std::string> arguments = launch.arguments;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  GError* raw = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &raw)) {
    GErrorPtr error(raw);
    return Fail("cannot start " + program + ": " + (error ? error->message : "unknown error"));
  }
  return Ok();
}

}  // namespace sv::platform
