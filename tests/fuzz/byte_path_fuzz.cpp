// Fuzz target: the byte path of the private origin as a page may drive it, in any order: body
// pieces asked for in and out of turn, sources that answer late or fail, bytes handed over and
// taken back, resources closed and pages changed in between. Every request is answered exactly
// once, with a status the byte path knows, and a body's pieces arrive in order.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/body_stream.h"
#include "bridge/dispatcher.h"
#include "bridge/endpoint.h"
#include "bridge/permissions.h"
#include "platform/main_thread.h"

namespace {

using namespace sv::bridge;

// The main thread's loop: what the endpoint posts runs when the target drains it.
std::deque<std::function<void()>> main_queue;

void drain() {
  while (!main_queue.empty()) {
    auto task = std::move(main_queue.front());
    main_queue.pop_front();
    task();
  }
}

// Reads the input a byte at a time; past its end every read is zero.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string text(std::size_t most) {
    std::size_t n = std::min<std::size_t>(byte() % (most + 1), size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A body whose pieces the input decides: bytes, the end, a failure, or a pull left waiting
// until the input lets it go.
struct Source : BodySource {
  Input* input = nullptr;
  bool holds = false;
  PieceCallback waiting;
  void pull(PieceCallback deliver) override {
    if (holds) {
      waiting = std::move(deliver);
      return;
    }
    deliver(next());
  }
  sv::Result<StreamPiece> next() {
    const std::uint8_t kind = input->byte();
    if (kind % 7 == 0) return StreamPiece{{}, true};
    if (kind % 7 == 1) return sv::Fail("the feed broke");
    // Now and then a piece larger than the page's, which the cursor cuts.
    std::size_t size = kind % 7 == 2 ? BodyCursor::kMaxPieceBytes + input->byte() : input->byte();
    return StreamPiece{Bytes(size, kind), false};
  }
};

class Body : public StreamableResource {
 public:
  explicit Body(std::shared_ptr<Source> source) : source_(std::move(source)) {}

 protected:
  std::shared_ptr<BodySource> open_stream() override { return std::move(source_); }

 private:
  std::shared_ptr<Source> source_;
};

bool known_status(int status) {
  for (int known : {200, 204, 400, 403, 404, 405, 410, 413, 502, 503}) {
    if (status == known) return true;
  }
  return false;
}

}  // namespace

namespace sv::platform {
void run_on_main(std::function<void()> task) { main_queue.push_back(std::move(task)); }
}  // namespace sv::platform

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string kOrigin = "starvane://localhost";
  static const Dispatcher dispatcher(Permissions("main", kOrigin, "starvane.example"));
  Input input(data, size);
  Endpoint endpoint(dispatcher, Endpoint::Settings{"starvane", "main", kOrigin});
  auto script = endpoint.page_script();
  if (!script) __builtin_trap();
  const auto at = script->find(R"("token":")");
  if (at == std::string::npos) __builtin_trap();
  const std::string token = script->substr(at + 9, 32);
  const std::string own = "/__bridge/" + token + "/";

  std::vector<std::weak_ptr<Source>> sources;
  std::vector<Rid> rids;
  auto add_body = [&] {
    auto source = std::make_shared<Source>();
    source->input = &input;
    source->holds = input.byte() & 1;
    sources.push_back(source);
    rids.push_back(endpoint.resources()->add(std::make_shared<Body>(source)));
  };
  add_body();

  // Answers per request, and the bytes each body has delivered so far by piece number.
  std::vector<int> answers;
  std::map<Rid, std::uint64_t> last_piece;
  auto serve = [&](std::string method, std::string path, std::optional<Bytes> body, Rid rid = 0,
                   std::uint64_t piece = 0) {
    const std::size_t request = answers.size();
    answers.push_back(0);
    endpoint.serve(
        {.method = std::move(method),
         .path = std::move(path),
         .page_uri = kOrigin + "/index.html",
         .body = std::move(body)},
        [&answers, &last_piece, request, rid, piece](OriginResponse response) {
          if (++answers[request] != 1) __builtin_trap();
          if (!known_status(response.status)) __builtin_trap();
          if (rid != 0 && response.status == 200) {
            // A piece is never empty, and pieces come in turn.
            if (response.body.empty() || response.body.size() > BodyCursor::kMaxPieceBytes)
              __builtin_trap();
            if (piece != last_piece[rid] + 1) __builtin_trap();
            last_piece[rid] = piece;
          }
        });
  };

  while (!input.done()) {
    switch (input.byte() % 9) {
      case 0: {  // a piece of a body, in turn or not
        const Rid rid = rids[input.byte() % rids.size()];
        const std::uint64_t piece = input.byte() % 6;
        serve("GET", own + "body/" + std::to_string(rid) + "/" + std::to_string(piece),
              std::nullopt, rid, piece);
        break;
      }
      case 1:  // any path at all, under the byte path or not
        serve(input.byte() & 1 ? "GET" : "POST", (input.byte() & 1 ? own : "") + input.text(64),
              std::nullopt);
        break;
      case 2:  // bytes handed over
        serve("POST", own + "bytes", Bytes(input.byte(), 7));
        break;
      case 3:  // bytes taken back, by a ticket that may name nothing
        serve("GET", own + "bytes/" + std::to_string(input.byte() % 4), std::nullopt);
        break;
      case 4:
        endpoint.page_changed();
        break;
      case 5:
        endpoint.resources()->close(rids[input.byte() % rids.size()]);
        break;
      case 6:  // a waiting pull answered
        for (auto& weak : sources) {
          auto source = weak.lock();
          if (source && source->waiting) {
            auto deliver = std::move(source->waiting);
            source->waiting = nullptr;
            deliver(source->next());
            break;
          }
        }
        break;
      case 7:
        if (rids.size() < 4) add_body();
        break;
      case 8:
        drain();
        break;
    }
  }
  // A new page answers whatever the old one still waits for.
  drain();
  endpoint.page_changed();
  drain();
  for (int count : answers) {
    if (count != 1) __builtin_trap();
  }
  return 0;
}
