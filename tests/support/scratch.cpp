/*
 * Gives tests folders of their own, whole-file reads and writes, and a way to run command-line
 * tools. A ScratchFolder makes its folder when constructed and removes it with all its contents
 * when destroyed. Failures elsewhere are thrown as exceptions, so a test stops at its broken
 * setup.
 */
#include "support/scratch.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace sv::test {

std::filesystem::path make_temp_folder(std::string_view prefix) {
  const auto temp = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    // Padded to eight hex digits: 0x2a gives "-0000002a", ten bytes with the terminator.
    std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(random()));
    const auto folder = temp / (std::string(prefix) + suffix);
    std::error_code error;
    // False, without an error, when the name is taken.
    if (std::filesystem::create_directory(folder, error)) {
#ifndef _WIN32
      // Creation leaves the mode to the umask, so it is narrowed here to 0700.
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
#endif
      return folder;
    }
    // Only a taken name is worth another try; a real error would repeat.
    if (error) break;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

ScratchFolder::ScratchFolder() : path_(make_temp_folder("sv-test")) {}

ScratchFolder::~ScratchFolder() {
  // A destructor must not throw, so a failed removal is ignored.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

#ifndef _WIN32
// `argv` must hold at least the program's name, which is looked up in PATH.
void run_tool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // These pointers borrow from `argv`, which outlives the spawn call.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Standard output is dropped; standard error stays inherited, so a tool's complaints still show.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run " + argv[0]);
  int status = 0;
  // A signal can interrupt the wait, which is then repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost " + argv[0]);
  }
  // Death by a signal counts as failure too. The message shows the raw wait status: on Linux, exit
  // code 1 reads as 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " failed with status " + std::to_string(status));
  }
}
#endif

std::string read_bytes(const std::filesystem::path& file) {
  // Binary mode keeps Windows from translating line ends; an empty file gives an empty string.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace sv::test
