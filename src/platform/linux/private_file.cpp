/*
 * Keeps the user's files private and replaces them whole, through plain POSIX calls. Checks and
 * mode changes go through an open descriptor, so they apply to the very object that was opened,
 * even if its path is swapped meanwhile. Failures come back as errors carrying the path and the
 * system's reason.
 */
#include "common/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/linux/unique_fd.h"

namespace sv {
namespace {

using platform::UniqueFd;

// Reads errno, so it has to run before any other call that could overwrite it.
Error system_error(const std::string& what, const std::filesystem::path& path) {
  return Fail(what + " " + path.string() + ": " + std::strerror(errno));
}

// A write may take only part of the data: if 4 of 10 bytes go out, the next round offers the
// remaining 6. An interrupted call is simply retried.
Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(std::string("write failed: ") + std::strerror(errno));
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return Ok();
}

}  // namespace

Status ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return Fail("cannot create " + folder.parent_path().string() + ": " + ec.message());
  // An existing entry is accepted for now; the checks below decide whether it will do.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return system_error("cannot create", folder);
  }
  // A folder left from earlier may be open to others, or planted as a link elsewhere: the
  // folder itself is never followed, and ours is tightened to the user alone.
  UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (opened.get() < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return Fail(folder.string() + " is not a folder");
    return system_error("cannot open", folder);
  }
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return system_error("cannot inspect", folder);
  if (info.st_uid != ::geteuid()) return Fail(folder.string() + " belongs to another user");
  // The mask includes the setuid, setgid and sticky bits, so 02700 is reset to 0700 just as 0755
  // is.
  if ((info.st_mode & 07777) != 0700 && ::fchmod(opened.get(), 0700) != 0) {
    return system_error("cannot restrict", folder);
  }
  return Ok();
}

// The temporary file sits beside the target, so the rename stays on one filesystem and readers see
// either the old content or the new. Flushing before the rename keeps a crash from leaving the new
// name on incomplete data.
Status replace_private_file(const std::filesystem::path& file, std::string_view content) {
  std::string temp = file.string() + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // mkostemp creates the file with mode 0600
  if (fd.get() < 0) return system_error("cannot create a temporary file for", file);
  // The error argument is built before this runs, so the unlink cannot disturb the errno it
  // reports.
  auto discard = [&](Error error) {
    ::unlink(temp.c_str());
    return error;
  };
  if (auto written = write_all(fd.get(), content); !written) return discard(written.error());
  if (::fsync(fd.get()) != 0) return discard(system_error("cannot flush", temp));
  // Released first, so the descriptor is not closed a second time by its owner.
  if (::close(fd.release()) != 0) return discard(system_error("cannot close", temp));
  if (::rename(temp.c_str(), file.c_str()) != 0)
    return discard(system_error("cannot replace", file));
  // The rename itself is durable only once the folder is flushed.
  UniqueFd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return Ok();
}

// Creates the file empty if it is missing; existing content is left alone, since nothing is
// truncated.
Status ensure_private_file(const std::filesystem::path& file) {
  constexpr mode_t kPrivateFile = 0600;
  UniqueFd opened(::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFile));
  if (opened.get() < 0) return system_error("cannot open", file);
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return system_error("cannot inspect", file);
  if (!S_ISREG(info.st_mode)) return Fail(file.string() + " is not a regular file");
  if ((info.st_mode & 0777) != kPrivateFile && ::fchmod(opened.get(), kPrivateFile) != 0) {
    return system_error("cannot restrict", file);
  }
  return Ok();
}

// A missing file gives an empty optional, while an existing empty file gives an empty string.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return system_error("cannot read", file);
  }
  std::ostringstream content;
  content << in.rdbuf();
  return std::optional<std::string>{content.str()};
}

}  // namespace sv
