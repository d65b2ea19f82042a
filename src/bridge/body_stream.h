// A body the shell hands to the page through the private origin's byte path (bridge/wire.h) in
// whole pieces: the page asks for the next piece once it has taken the last, so whatever feeds
// the body waits while the page is not reading, and a web view never waits on the feed while it
// reads a response.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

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

// A piece of a body as the page receives it: bytes (never empty), or nothing at the end.
using TakenPiece = Result<std::optional<Bytes>>;
using TakeCallback = std::function<void(TakenPiece)>;

// Hands a source out in whole pieces of at most kMaxPieceBytes at single-use numbers: piece 1,
// then 2, and so on, each asked for once the last was answered. Safe to use from any thread.
class BodyCursor : public std::enable_shared_from_this<BodyCursor> {
 public:
  static constexpr std::size_t kMaxPieceBytes = 4u << 20;

  explicit BodyCursor(std::shared_ptr<BodySource> source) : source_(std::move(source)) {}
  ~BodyCursor();
  BodyCursor(const BodyCursor&) = delete;
  BodyCursor& operator=(const BodyCursor&) = delete;

  // Piece `number`: `done` runs once, now or later on any thread. A number out of turn, or one
  // asked while the last is still on its way, fails at once with Errc::not_found and changes
  // nothing; so does any number after the end.
  void take(std::uint64_t number, TakeCallback done);
  // The reader went away: the source goes, and a waiting take fails with Errc::cancelled.
  void cancel();

 private:
  void pull(std::shared_ptr<BodySource> source);
  void settle(Result<StreamPiece> piece);
  Bytes cut_locked();

  std::mutex mutex_;
  std::shared_ptr<BodySource> source_;
  std::uint64_t next_ = 1;
  bool ended_ = false;
  TakeCallback waiting_;
  // What is left of a source piece larger than a page piece.
  Bytes rest_;
};

// A resource whose contents the page may read once, in pieces. The first ask opens the stream,
// which takes the contents over; closing the resource cancels it.
class StreamableResource : public Resource {
 public:
  // The body's cursor, opening it on the first call; null when there is nothing to stream.
  std::shared_ptr<BodyCursor> cursor();
  void on_closed() override;

 protected:
  virtual std::shared_ptr<BodySource> open_stream() = 0;

 private:
  std::mutex mutex_;
  bool opened_ = false;
  std::shared_ptr<BodyCursor> cursor_;
};

}  // namespace sv::bridge
