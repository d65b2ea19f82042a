// Bytes handed between the shell and its web process as an anonymous in-memory file: the
// descriptor travels beside a small message, so a megabyte costs two copies instead of an encoding
// and several serialisations.
#pragma once

#include <gio/gunixfdlist.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/result.h"
#include "platform/linux/unique_fd.h"

namespace sv::platform {

// A sealed, read-only file holding `bytes`.
Result<UniqueFd> write_bytes_file(std::span<const std::uint8_t> bytes);

// The size of a file made by `write_bytes_file`. Anything else is refused: the descriptor comes
// from another process, and only a sealed file cannot change size while it is read.
Result<std::size_t> bytes_file_size(int fd);

// Reads the whole file, whose size `bytes_file_size` gave, into `out`.
Status read_bytes_file(int fd, std::span<std::uint8_t> out);

// What a pipe message carries: the ticket in its parameters, "(t)", and exactly one file.
struct TicketedFile {
  std::uint64_t ticket = 0;
  UniqueFd fd;
};
// Nothing when the message has another shape.
std::optional<TicketedFile> ticketed_file(GVariant* params, GUnixFDList* files);

}  // namespace sv::platform
