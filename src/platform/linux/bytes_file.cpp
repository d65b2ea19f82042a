/*
 * Writes bytes into an anonymous memory file, seals it and returns the descriptor. The receiving
 * side takes the descriptor out of a message, asks for the size, sizes a buffer by it and reads
 * the contents. That order matters, because bytes_file_size alone checks the seals.
 */
#include "platform/linux/bytes_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace sv::platform {
namespace {

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

Error system_error(const char* what) {
  return Fail(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

Result<UniqueFd> write_bytes_file(std::span<const std::uint8_t> bytes) {
  UniqueFd fd(::memfd_create("starvane-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid()) return system_error("cannot make a file for bytes");
  while (!bytes.empty()) {
    ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a failure too, since retrying it could loop forever.
    if (written <= 0) return system_error("cannot write bytes");
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  // Sealed, the reader can trust the size it sees while it reads.
  if (::fcntl(fd.get(), F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0) {
    return system_error("cannot seal bytes");
  }
  return fd;
}

Result<std::size_t> bytes_file_size(int fd) {
  int seals = ::fcntl(fd, F_GET_SEALS);
  struct stat info {};
  // A descriptor that cannot carry seals makes F_GET_SEALS fail, so ordinary files and pipes end
  // here.
  if (seals < 0 || (seals & kSeals) != kSeals || ::fstat(fd, &info) != 0 ||
      !S_ISREG(info.st_mode) || info.st_size < 0) {
    return Fail(Errc::invalid_argument, "the bytes did not come as a sealed file");
  }
  return static_cast<std::size_t>(info.st_size);
}

Status read_bytes_file(int fd, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Reading at explicit offsets matters: a passed descriptor shares its file position with the
    // writer's, which writing left at the end.
    ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error("cannot read bytes");
    if (got == 0) return Fail("cannot read bytes: the file ended early");
    done += static_cast<std::size_t>(got);
  }
  return Ok();
}

std::optional<TicketedFile> ticketed_file(GVariant* params, GUnixFDList* files) {
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(t)")) || !files ||
      g_unix_fd_list_get_length(files) != 1) {
    return std::nullopt;
  }
  TicketedFile file;
  g_variant_get(params, "(t)", &file.ticket);
  // The list hands out a duplicate, so this descriptor is ours to close and the list keeps its
  // own.
  file.fd = UniqueFd(g_unix_fd_list_get(files, 0, nullptr));
  if (!file.fd.valid()) return std::nullopt;
  return file;
}

}  // namespace sv::platform
