#include "platform/process.h"

#include <glib.h>
#include <sys/prctl.h>

#include <memory>

#include "platform/linux/gobject_ptr.h"

namespace sv::platform {

Result<Launch> current_launch(int argc, char** argv) {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Fail("cannot find the running program: " + error.message());
  Launch launch{std::move(executable), {}};
  for (int i = 1; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
  return launch;
}

void forbid_core_dumps() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

Status start_process(const Launch& launch) {
  std::vector<char*> argv;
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
