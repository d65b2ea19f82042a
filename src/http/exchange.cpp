/*
 * Carries one request and its response between the side that runs the transfer and the side that
 * reads the body. The phase normally goes from prepared to sending to receiving, with canceled and
 * dropped as ends. begin_send hands out the plan, deliver_head passes on the head, accept_body
 * fills a buffer, and finish or fail closes the body; read takes pieces from that buffer or leaves
 * one callback waiting. The state is guarded by mutex_, and callbacks run after unlocking, so they
 * may call back into the exchange.
 */
#include "http/exchange.h"

#include <curl/curl.h>

#include <algorithm>

namespace sv::http {

Exchange::Exchange(RequestPlan plan) : plan_(std::move(plan)) {}

// A response known in advance has no plan: begin_send goes straight to receiving and returns an
// empty optional, as there is nothing to send.
Exchange::Exchange(ResponseHead head, bridge::Bytes body)
    : ready_head_(std::move(head)), buffer_(std::move(body)), body_complete_(true) {}

Result<std::optional<RequestPlan>> Exchange::begin_send(HeadCallback on_head) {
  std::unique_lock lock(mutex_);
  if (phase_ == Phase::kCanceled) return canceled_error();
  if (phase_ != Phase::kPrepared) return Fail("request already sent");
  if (ready_head_) {
    phase_ = Phase::kReceiving;
    ResponseHead head = std::move(*ready_head_);
    ready_head_.reset();
    lock.unlock();
    on_head(std::move(head));
    return std::optional<RequestPlan>{};
  }
  phase_ = Phase::kSending;
  on_head_ = std::move(on_head);
  std::optional<RequestPlan> plan = std::move(plan_);
  plan_.reset();
  return plan;
}

bool Exchange::canceled() {
  std::lock_guard lock(mutex_);
  return phase_ == Phase::kCanceled;
}

// Returns true only when the request was already being sent. Once the head has arrived this
// changes nothing; drop is what ends a response.
bool Exchange::cancel() {
  std::unique_lock lock(mutex_);
  if (phase_ != Phase::kPrepared && phase_ != Phase::kSending) return false;
  bool in_flight = phase_ == Phase::kSending;
  phase_ = Phase::kCanceled;
  plan_.reset();
  HeadCallback waiting = std::move(on_head_);
  on_head_ = nullptr;
  lock.unlock();
  if (waiting) waiting(canceled_error());
  return in_flight;
}

bool Exchange::read(BodyCallback on_piece) {
  std::unique_lock lock(mutex_);
  if (waiting_read_) {
    lock.unlock();
    on_piece(Fail("another read of this body is still waiting"));
    return false;
  }
  bool resume = false;
  auto piece = next_piece_locked(resume);
  if (!piece) {
    // Kept until serve, finish, fail or drop answers it. accept_body only stores bytes and doesn't
    // wake this reader itself.
    waiting_read_ = std::move(on_piece);
    return false;
  }
  lock.unlock();
  on_piece(std::move(*piece));
  return resume;
}

bool Exchange::drop() {
  std::unique_lock lock(mutex_);
  if (phase_ == Phase::kDropped) return false;
  bool running = phase_ == Phase::kReceiving && !body_complete_ && !body_error_;
  phase_ = Phase::kDropped;
  // The swap gives up the memory, where clear would keep the capacity.
  bridge::Bytes().swap(buffer_);
  buffer_start_ = 0;
  BodyCallback waiting = std::move(waiting_read_);
  waiting_read_ = nullptr;
  lock.unlock();
  if (waiting) waiting(canceled_error());
  return running;
}

bool Exchange::deliver_head(ResponseHead head) {
  std::unique_lock lock(mutex_);
  if (phase_ != Phase::kSending) return false;
  phase_ = Phase::kReceiving;
  HeadCallback waiting = std::move(on_head_);
  on_head_ = nullptr;
  lock.unlock();
  waiting(std::move(head));
  return true;
}

std::size_t Exchange::accept_body(const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::kReceiving) return 0;
  std::size_t unread = buffer_.size() - buffer_start_;
  // Checked before adding, so the buffer may pass the limit by up to one block. On a pause libcurl
  // keeps this block and offers it again later, which is why none of it is stored here.
  if (unread >= kBufferedBytes) {
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // Reclaim the space of pieces already handed out before the buffer grows again.
  if (buffer_start_ > 0 && buffer_start_ >= unread) {
    // No more bytes move than were already handed out, which keeps the cost of erasing in
    // proportion to the bytes read.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_start_));
    buffer_start_ = 0;
  }
  // As bytes, so the copy is one block move rather than a conversion per element.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  body_bytes_ += size;
  return size;
}

void Exchange::finish() {
  std::unique_lock lock(mutex_);
  body_complete_ = true;
  // The body is complete, so there is no transfer to unpause and `resume` goes unused.
  bool resume = false;
  auto delivery = take_delivery_locked(resume);
  lock.unlock();
  if (delivery) delivery->callback(std::move(delivery->piece));
}

void Exchange::fail(Error error) {
  std::unique_lock lock(mutex_);
  HeadCallback waiting_head;
  std::optional<Delivery> delivery;
  if (phase_ == Phase::kSending) {
    // The head never came, so the response belongs to nobody; the request is spent.
    phase_ = Phase::kCanceled;
    waiting_head = std::move(on_head_);
    on_head_ = nullptr;
  } else if (phase_ == Phase::kReceiving && !body_complete_) {
    body_error_ = std::move(error);
    bool resume = false;
    delivery = take_delivery_locked(resume);
  }
  lock.unlock();
  // `error` is still whole here: it is moved into body_error_ only in the branch that leaves
  // waiting_head empty.
  if (waiting_head) waiting_head(std::move(error));
  if (delivery) delivery->callback(std::move(delivery->piece));
}

std::uint64_t Exchange::body_bytes() {
  std::lock_guard lock(mutex_);
  return body_bytes_;
}

bool Exchange::serve() {
  std::unique_lock lock(mutex_);
  bool resume = false;
  auto delivery = take_delivery_locked(resume);
  lock.unlock();
  if (delivery) delivery->callback(std::move(delivery->piece));
  return resume;
}

// Needs mutex_ held and `resume` false on entry, as it is only ever raised. Buffered bytes come
// first, then the error, then the end, so a reader still gets what arrived before a failure;
// nullopt means nothing yet.
std::optional<Result<BodyPiece>> Exchange::next_piece_locked(bool& resume) {
  if (phase_ == Phase::kDropped) return Result<BodyPiece>(canceled_error());
  std::size_t unread = buffer_.size() - buffer_start_;
  if (unread > 0) {
    std::size_t size = std::min(unread, kPieceBytes);
    BodyPiece piece;
    // Room for the marker byte the bridge appends, so it never reallocates a megabyte.
    piece.bytes.reserve(size + 1);
    auto start = buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_start_);
    piece.bytes.assign(start, start + static_cast<std::ptrdiff_t>(size));
    buffer_start_ += size;
    if (buffer_start_ == buffer_.size()) {
      buffer_.clear();
      buffer_start_ = 0;
    }
    if (paused_ && buffer_.size() - buffer_start_ < kBufferedBytes) {
      paused_ = false;
      resume = true;
    }
    return Result<BodyPiece>(std::move(piece));
  }
  if (body_error_) return Result<BodyPiece>(*body_error_);
  if (body_complete_) {
    bridge::Bytes().swap(buffer_);
    return Result<BodyPiece>(BodyPiece{{}, true});
  }
  return std::nullopt;
}

std::optional<Exchange::Delivery> Exchange::take_delivery_locked(bool& resume) {
  if (!waiting_read_) return std::nullopt;
  auto piece = next_piece_locked(resume);
  // With nothing to hand over, the callback stays in waiting_read_ for a later call.
  if (!piece) return std::nullopt;
  Delivery delivery{std::move(waiting_read_), std::move(*piece)};
  waiting_read_ = nullptr;
  return delivery;
}

}  // namespace sv::http
