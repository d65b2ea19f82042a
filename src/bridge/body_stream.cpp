#include "bridge/body_stream.h"

namespace sv::bridge {
namespace {

Error canceled() { return Fail(Errc::cancelled, "the body was canceled"); }

}  // namespace

BodyCursor::~BodyCursor() {
  // Whoever waits is answered: a page left without an answer waits for good.
  if (waiting_) waiting_(canceled());
}

Bytes BodyCursor::cut_locked() {
  Bytes piece;
  if (rest_.size() <= kMaxPieceBytes) {
    piece.swap(rest_);
  } else {
    const auto end = rest_.begin() + static_cast<std::ptrdiff_t>(kMaxPieceBytes);
    piece.assign(rest_.begin(), end);
    rest_.erase(rest_.begin(), end);
  }
  return piece;
}

void BodyCursor::take(std::uint64_t number, TakeCallback done) {
  std::shared_ptr<BodySource> source;
  std::optional<Bytes> ready;
  {
    std::lock_guard lock(mutex_);
    if (number != next_ || waiting_ || ended_) {
      return done(Fail(Errc::not_found, "no such piece of the body"));
    }
    if (rest_.empty() && !source_) return done(canceled());
    ++next_;
    if (!rest_.empty()) {
      ready = cut_locked();
    } else {
      waiting_ = std::move(done);
      source = source_;
    }
  }
  if (ready) return done(std::move(ready));
  pull(std::move(source));
}

void BodyCursor::pull(std::shared_ptr<BodySource> source) {
  std::weak_ptr<BodyCursor> weak = weak_from_this();
  source->pull([weak](Result<StreamPiece> piece) {
    if (auto self = weak.lock()) self->settle(std::move(piece));
  });
}

void BodyCursor::settle(Result<StreamPiece> piece) {
  TakeCallback done;
  TakenPiece answer = std::optional<Bytes>{};
  std::shared_ptr<BodySource> source;
  {
    std::lock_guard lock(mutex_);
    // Canceled meanwhile: the waiting take was answered then.
    if (!waiting_) return;
    if (piece && !piece->end && piece->bytes.empty()) {
      // Nothing arrived, which is no end: the page is answered with bytes or the end only.
      source = source_;
    } else {
      done = std::move(waiting_);
      waiting_ = nullptr;
      if (!piece) {
        // A failed body goes no further: a piece after it would hand the page a body with a gap.
        ended_ = true;
        answer = piece.error();
      } else if (piece->end) {
        ended_ = true;
        source_.reset();
      } else {
        rest_ = std::move(piece->bytes);
        answer = std::optional<Bytes>(cut_locked());
      }
    }
  }
  if (source) return pull(std::move(source));
  if (done) done(std::move(answer));
}

void BodyCursor::cancel() {
  std::shared_ptr<BodySource> gone;
  TakeCallback done;
  {
    std::lock_guard lock(mutex_);
    gone = std::move(source_);
    done = std::move(waiting_);
    waiting_ = nullptr;
    rest_.clear();
  }
  // Outside the lock: a source that lets go may fail its pull, which comes back here.
  gone.reset();
  if (done) done(canceled());
}

std::shared_ptr<BodyCursor> StreamableResource::cursor() {
  std::lock_guard lock(mutex_);
  if (!opened_) {
    opened_ = true;
    if (auto source = open_stream()) cursor_ = std::make_shared<BodyCursor>(std::move(source));
  }
  return cursor_;
}

void StreamableResource::on_closed() {
  std::shared_ptr<BodyCursor> cursor;
  {
    std::lock_guard lock(mutex_);
    cursor = cursor_;
  }
  if (cursor) cursor->cancel();
}

}  // namespace sv::bridge
