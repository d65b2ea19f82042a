// Linux installs a verified update as a Debian package with the configured command, and waits
// for it; the page then restarts the companion.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/installer.h"
#include "updater/package_format.h"

extern char** environ;

namespace sv::platform {
namespace {

namespace fs = std::filesystem;

std::string errno_text() { return std::strerror(errno); }

// A folder only this user can enter, made afresh and removed with everything in it.
class PrivateTempFolder {
 public:
  static Result<std::unique_ptr<PrivateTempFolder>> make() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    base = fs::absolute(base, ec);
    std::string pattern = (base / "starvane-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {  // mkdtemp makes it with mode 0700
      return Fail("cannot create a private temporary folder in " + base.string() + ": " +
                  errno_text());
    }
    return std::make_unique<PrivateTempFolder>(fs::path(pattern));
  }
  explicit PrivateTempFolder(fs::path path) : path_(std::move(path)) {}
  ~PrivateTempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Status write_new_file(const fs::path& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail("cannot create " + file.string() + ": " + errno_text());
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      std::string error = errno_text();
      ::close(fd);
      return Fail("cannot write " + file.string() + ": " + error);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0) return Fail("cannot write " + file.string() + ": " + errno_text());
  return Ok();
}

// Runs the program with this argument vector (no shell) and waits for it to end.
Result<int> run_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Nothing reads the companion's standard input; the installer asks through the desktop.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int spawned = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return Fail("cannot start the installer " + argv[0] + ": " + std::strerror(spawned));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail("lost track of the installer " + argv[0] + ": " + errno_text());
  }
  if (WIFSIGNALED(status)) {
    return Fail("the installer " + argv[0] + " was ended by signal " +
                std::to_string(WTERMSIG(status)));
  }
  return WEXITSTATUS(status);
}

class LinuxInstaller final : public Installer {
 public:
  explicit LinuxInstaller(std::vector<std::string> command) : command_(std::move(command)) {}

  Result<InstallOutcome> install(std::string_view kind, std::string_view bytes) override {
    if (kind == "deb") {
      if (!updater::is_debian_package(bytes)) return Fail("invalid updater binary format");
      if (auto installed = install_debian_package(bytes); !installed) return installed.error();
      return InstallOutcome::returned;
    }
    if (kind == "appimage") {
      return Fail(
          "this copy runs as an AppImage, which cannot install updates itself: download the new "
          "AppImage from the game's web site");
    }
    return Fail("this copy of the companion was built from source (installer kind \"" +
                (kind.empty() ? std::string("unknown") : std::string(kind)) +
                "\") and cannot install updates itself: build the new release from source");
  }

 private:
  // `command_` is the program and its first arguments; the package's absolute path goes last.
  // The program is looked up on PATH when it has no slash.
  Status install_debian_package(std::string_view bytes) {
    if (command_.empty() || command_[0].empty()) return Fail("no package installer is configured");
    auto folder = PrivateTempFolder::make();
    if (!folder) return folder.error();
    // apt takes a local package only by a path whose name ends in ".deb".
    fs::path package = (*folder)->path() / "starvane-companion-update.deb";
    if (auto written = write_new_file(package, bytes); !written) return written;
    auto argv = command_;
    argv.push_back(package.string());
    auto status = run_and_wait(argv);
    if (!status) return status.error();
    if (*status != 0) {
      return Fail("the installer " + command_[0] + " exited with status " +
                  std::to_string(*status));
    }
    return Ok();
  }

  std::vector<std::string> command_;
};

}  // namespace

std::unique_ptr<Installer> make_installer(InstallerSettings settings) {
  return std::make_unique<LinuxInstaller>(std::move(settings.package_command));
}

}  // namespace sv::platform
