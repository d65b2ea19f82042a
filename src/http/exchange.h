// One request and its response as both sides see it: the page's calls on one side, the transfer
// thread on the other. Safe to use from any thread; callbacks never run under its lock.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/payload.h"
#include "http/request_plan.h"

namespace sv::http {

struct ResponseHead {
  int status = 0;
  std::string status_text;
  std::string url;
  HeaderList headers;
};

// The next piece of a body, or the end of it (`end` set, `bytes` empty).
struct BodyPiece {
  bridge::Bytes bytes;
  bool end = false;
};

using HeadCallback = std::function<void(Result<ResponseHead>)>;
using BodyCallback = std::function<void(Result<BodyPiece>)>;

inline constexpr std::string_view kCanceled = "Request canceled";
inline Error canceled_error() { return Fail(Errc::cancelled, std::string(kCanceled)); }

class Exchange {
 public:
  // Reads hand out at most this much at once: large enough to keep the bridge busy, small enough
  // to stay responsive.
  static constexpr std::size_t kPieceBytes = 4u << 20;
  // Past this much unread body the transfer pauses until the page catches up: while the page
  // reads one piece the next comes in, and a body nobody reads costs one piece.
  static constexpr std::size_t kBufferedBytes = kPieceBytes;

  explicit Exchange(RequestPlan plan);
  // A response known without any network, like that of a data: URL.
  Exchange(ResponseHead head, bridge::Bytes body);

  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // --- The page's side.
  // Waits for the head. Returns the plan to put on the network, or nothing when the head is
  // known already (then `on_head` has run). Fails, without calling `on_head`, when the request
  // was canceled or is on its way already.
  Result<std::optional<RequestPlan>> begin_send(HeadCallback on_head);
  bool canceled();
  // Fails a pending or later send. True when a transfer is under way and must be stopped.
  bool cancel();
  // Hands the next piece to `on_piece`, now or when it arrives. True when the transfer was
  // paused and may run again.
  bool read(BodyCallback on_piece);
  // Drops the response and whatever is left of its body. True when a transfer may still run.
  bool drop();
  // How many body bytes have come in so far.
  std::uint64_t body_bytes();

  // --- The transfer's side.
  // False when nobody wants the response any more.
  bool deliver_head(ResponseHead head);
  // Takes body bytes: returns `size`, CURL_WRITEFUNC_PAUSE when the buffer is full, or 0 when the
  // response was dropped.
  std::size_t accept_body(const char* data, std::size_t size);
  void finish();
  void fail(Error error);
  // Hands buffered data to a waiting read. True when the transfer was paused and may run again.
  bool serve();

 private:
  enum class Phase { kPrepared, kSending, kReceiving, kCanceled, kDropped };

  struct Delivery {
    BodyCallback callback;
    Result<BodyPiece> piece;
  };

  // A read's answer when one can be given now; needs `mutex_`.
  std::optional<Result<BodyPiece>> next_piece_locked(bool& resume);
  std::optional<Delivery> take_delivery_locked(bool& resume);

  std::mutex mutex_;
  Phase phase_ = Phase::kPrepared;
  std::optional<RequestPlan> plan_;
  std::optional<ResponseHead> ready_head_;
  HeadCallback on_head_;
  BodyCallback waiting_read_;
  bridge::Bytes buffer_;
  std::size_t buffer_start_ = 0;
  bool paused_ = false;
  bool body_complete_ = false;
  std::uint64_t body_bytes_ = 0;
  std::optional<Error> body_error_;
};

}  // namespace sv::http
