// A body the shell streams to the page through the private origin's byte path (bridge/wire.h),
// pulled piece by piece so that whatever feeds it waits while the page is not reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "bridge/payload.h"
#include "bridge/resources.h"

namespace sv::bridge {

// The next piece of a body: bytes, or the end (`end` set, `bytes` empty).
struct StreamPiece {
  Bytes bytes;
  bool end = false;
};
using PieceCallback = std::function<void(Result<StreamPiece>)>;

class BodySource {
 public:
  // Letting go of a source before its end drops the rest of the body.
  virtual ~BodySource() = default;
  // Asks for the next piece; `deliver` runs once, now or later, on any thread. One pull at a time.
  virtual void pull(PieceCallback deliver) = 0;
};

// A resource whose contents the page may read once as a stream. Opening it hands the contents
// over to the source; the resource is spent.
class StreamableResource : public Resource {
 public:
  virtual std::shared_ptr<BodySource> open_stream() = 0;
};

// Reads a source into buffers of the reader's size: a web view asks for a few KiB at a time,
// while a source hands out what has arrived, up to megabytes. Safe to use from any thread; one
// read at a time.
class BodyCursor : public std::enable_shared_from_this<BodyCursor> {
 public:
  explicit BodyCursor(std::shared_ptr<BodySource> source) : source_(std::move(source)) {}

  // Fills `into` with up to its size; `done` gets the count, 0 at the end of the body, now or
  // later on any thread. `into` must stay valid until then.
  void read(std::span<std::uint8_t> into, std::function<void(Result<std::size_t>)> done);
  // The same, waiting for the answer: for readers that call on a thread of their own.
  Result<std::size_t> read_blocking(std::span<std::uint8_t> into);
  // The reader went away: the source goes, and a waiting read fails.
  void cancel();

 private:
  std::size_t copy_locked(std::span<std::uint8_t> into);

  std::mutex mutex_;
  std::shared_ptr<BodySource> source_;
  Bytes piece_;
  std::size_t offset_ = 0;
  bool ended_ = false;
  bool reading_ = false;
};

}  // namespace sv::bridge
