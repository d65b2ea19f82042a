#include "bridge/body_stream.h"

#include <algorithm>
#include <cstring>
#include <future>

namespace sv::bridge {

std::size_t BodyCursor::copy_locked(std::span<std::uint8_t> into) {
  std::size_t count = std::min(into.size(), piece_.size() - offset_);
  if (count > 0) std::memcpy(into.data(), piece_.data() + offset_, count);
  offset_ += count;
  if (offset_ == piece_.size()) {
    piece_.clear();
    offset_ = 0;
  }
  return count;
}

void BodyCursor::read(std::span<std::uint8_t> into, std::function<void(Result<std::size_t>)> done) {
  std::shared_ptr<BodySource> source;
  {
    std::lock_guard lock(mutex_);
    if (reading_) return done(Fail("another read of this body is still waiting"));
    if (offset_ < piece_.size() && !into.empty()) {
      std::size_t count = copy_locked(into);
      return done(count);
    }
    if (ended_ || into.empty()) return done(std::size_t{0});
    if (!source_) return done(Fail(Errc::cancelled, "the body was canceled"));
    source = source_;
    reading_ = true;
  }
  std::weak_ptr<BodyCursor> weak = weak_from_this();
  source->pull([weak, into, done = std::move(done)](Result<StreamPiece> piece) {
    auto self = weak.lock();
    if (!self) return done(Fail(Errc::cancelled, "the body was canceled"));
    std::unique_lock lock(self->mutex_);
    self->reading_ = false;
    if (!piece) {
      lock.unlock();
      return done(piece.error());
    }
    if (piece->end) {
      self->ended_ = true;
      lock.unlock();
      return done(std::size_t{0});
    }
    // An empty piece is no end: the reader is told nothing arrived only by a read that waits.
    self->piece_ = std::move(piece->bytes);
    self->offset_ = 0;
    std::size_t count = self->copy_locked(into);
    lock.unlock();
    if (count == 0) return self->read(into, done);
    done(count);
  });
}

Result<std::size_t> BodyCursor::read_blocking(std::span<std::uint8_t> into) {
  auto answer = std::make_shared<std::promise<Result<std::size_t>>>();
  auto future = answer->get_future();
  read(into, [answer](Result<std::size_t> count) { answer->set_value(std::move(count)); });
  return future.get();
}

void BodyCursor::cancel() {
  std::shared_ptr<BodySource> gone;
  {
    std::lock_guard lock(mutex_);
    gone = std::move(source_);
    piece_.clear();
    offset_ = 0;
  }
  // Outside the lock: a source that lets go fails its waiting pull, which comes back here.
}

}  // namespace sv::bridge
