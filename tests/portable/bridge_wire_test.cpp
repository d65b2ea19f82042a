#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/body_stream.h"
#include "bridge/wire.h"

namespace sv::bridge {
namespace {

TEST(BridgeWire, RepliesAsThePageReadsThem) {
  EXPECT_EQ(wire::json_reply(Json{{"b", 1}, {"a", "x"}}), R"(j{"b":1,"a":"x"})");
  EXPECT_EQ(wire::json_reply(Json(nullptr)), "jnull");
  // Invalid UTF-8 in a value must not make the reply unreadable.
  EXPECT_EQ(wire::json_reply(Json("\xff")), "j\"\xEF\xBF\xBD\"");
  EXPECT_EQ(wire::bytes_reply(Bytes{'h', 'i', 0, 0xff}), "baGkA/w==");
  EXPECT_EQ(wire::bytes_reply(Bytes{}), "b");
  EXPECT_EQ(wire::ticket_reply(12), "t12");
  EXPECT_EQ(wire::failure_reply("Command x not found"), "eCommand x not found");
  EXPECT_EQ(wire::framed_reply(3, "jnull"), "3:jnull");
}

TEST(BridgeWire, ACallIsItsEnvelopeAndAnOptionalBodyPart) {
  auto plain = wire::split_call(R"({"cmd":"x"})");
  EXPECT_EQ(plain.envelope, R"({"cmd":"x"})");
  EXPECT_FALSE(plain.body);
  // Only the first line break cuts; base64 and tickets hold none.
  auto with_body = wire::split_call("{\"cmd\":\"x\"}\nbAAE=\nrest");
  EXPECT_EQ(with_body.envelope, R"({"cmd":"x"})");
  EXPECT_EQ(with_body.body, "bAAE=\nrest");

  struct Case {
    std::string part;
    std::optional<Bytes> bytes;
    std::optional<wire::Ticket> ticket;
    const char* error;
  };
  const Case cases[] = {
      {"bAAH/", Bytes{0, 1, 0xff}, std::nullopt, nullptr},
      {"bAAE=", Bytes{0, 1}, std::nullopt, nullptr},
      {"b", Bytes{}, std::nullopt, nullptr},
      {"bAAH/w", std::nullopt, std::nullopt, "malformed call: body is not base64"},
      {"bA", std::nullopt, std::nullopt, "malformed call: body is not base64"},
      {"bAAH/\n", std::nullopt, std::nullopt, "malformed call: body is not base64"},
      {"t7", std::nullopt, 7, nullptr},
      {"t0", std::nullopt, std::nullopt, "malformed call: bad body ticket"},
      {"t07", std::nullopt, std::nullopt, "malformed call: bad body ticket"},
      {"t-1", std::nullopt, std::nullopt, "malformed call: bad body ticket"},
      {"t99999999999999999999999", std::nullopt, std::nullopt, "malformed call: bad body ticket"},
      {"", std::nullopt, std::nullopt, "malformed call: unknown body part"},
      {"x1", std::nullopt, std::nullopt, "malformed call: unknown body part"},
      // Refused by its length, before anything is decoded.
      {"b" + std::string((wire::kMaxBodyBytes + 3) / 3 * 4 + 4, 'A'), std::nullopt, std::nullopt,
       "request body exceeds 16 MiB"},
  };
  for (const Case& c : cases) {
    auto part = wire::read_body_part(c.part);
    const std::string shown = c.part.substr(0, 24);
    if (c.error) {
      ASSERT_FALSE(part.ok()) << shown;
      EXPECT_EQ(part.error().message, c.error) << shown;
      continue;
    }
    ASSERT_TRUE(part.ok()) << shown << ": " << part.error().message;
    EXPECT_EQ(part->bytes, c.bytes) << shown;
    EXPECT_EQ(part->ticket, c.ticket) << shown;
  }
  // Every byte value survives the trip.
  Bytes all(256 * 3 + 1);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(wire::from_base64(wire::to_base64(all)), all);
}

TEST(BridgeWire, TheEnvelopeHeadCarriesTheCallsId) {
  auto head = wire::read_call_head(R"({"token":"t","cmd":"c","id":18446744073709551615,"args":{})");
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->id, 18446744073709551615u);
  // An id that is no whole number is no id; nor is one after the arguments.
  EXPECT_EQ(wire::read_call_head(R"({"cmd":"c","id":-3})")->id, 0u);
  EXPECT_EQ(wire::read_call_head(R"({"cmd":"c","id":"4"})")->id, 0u);
  EXPECT_EQ(wire::read_call_head(R"({"cmd":"c","args":{},"id":4})")->id, 0u);
  EXPECT_EQ(wire::parse_envelope(R"({"cmd":"c","id":4})")->id, 4u);
}

TEST(BridgeWire, TheBytePathsAddresses) {
  using Kind = wire::ByteRequest::Kind;
  struct Case {
    const char* method;
    const char* path;
    std::optional<Kind> kind;
    std::uint64_t id;
    std::uint64_t piece = 0;
  };
  const Case cases[] = {
      {"GET", "/__bridge/abc/body/12/1", Kind::kBody, 12, 1},
      {"GET", "/__bridge/abc/body/12/30", Kind::kBody, 12, 30},
      {"GET", "/__bridge/abc/bytes/3", Kind::kTakeBytes, 3},
      {"POST", "/__bridge/abc/bytes", Kind::kPutBytes, 0},
      {"GET", "/__bridge/abc/bytes", std::nullopt, 0},
      {"POST", "/__bridge/abc/body/12/1", std::nullopt, 0},
      {"GET", "/__bridge/abc/body/12", std::nullopt, 0},
      {"GET", "/__bridge/abc/body/12/0", std::nullopt, 0},
      {"GET", "/__bridge/abc/body/12/01", std::nullopt, 0},
      {"GET", "/__bridge/abc/body/12/", std::nullopt, 0},
      {"GET", "/__bridge/abc/body/12/1/2", std::nullopt, 0},
      {"GET", "/__bridge/abc/body/0/1", std::nullopt, 0},
      {"GET", "/__bridge/abc/bytes/3/1", std::nullopt, 0},
      {"GET", "/__bridge/abc/body/", std::nullopt, 0},
      {"GET", "/__bridge/abc/body/12/more", std::nullopt, 0},
      {"GET", "/__bridge/abc/body", std::nullopt, 0},
      {"GET", "/__bridge/abc", std::nullopt, 0},
      {"GET", "/__bridge//body/1", std::nullopt, 0},
      {"GET", "/index.html", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    auto request = wire::read_byte_request(c.method, c.path);
    ASSERT_EQ(request.ok(), c.kind.has_value()) << c.method << " " << c.path;
    if (!c.kind) continue;
    EXPECT_EQ(request->kind, *c.kind) << c.path;
    EXPECT_EQ(request->token, "abc") << c.path;
    EXPECT_EQ(request->id, c.id) << c.path;
    EXPECT_EQ(request->piece, c.piece) << c.path;
  }
  EXPECT_TRUE(wire::is_byte_path("/__bridge/x"));
  EXPECT_FALSE(wire::is_byte_path("/assets/__bridge/x"));
}

// Pieces handed out on another thread, as the transfer thread does, one per pull.
class ThreadedSource : public BodySource {
 public:
  explicit ThreadedSource(std::deque<Result<StreamPiece>> pieces, bool* dropped = nullptr)
      : pieces_(std::move(pieces)), dropped_(dropped) {}
  ~ThreadedSource() override {
    if (dropped_) *dropped_ = true;
  }
  void pull(PieceCallback deliver) override {
    Result<StreamPiece> next =
        pieces_.empty() ? Result<StreamPiece>(StreamPiece{{}, true}) : std::move(pieces_.front());
    if (!pieces_.empty()) pieces_.pop_front();
    std::thread([deliver = std::move(deliver), next = std::move(next)]() mutable {
      deliver(std::move(next));
    }).join();
  }

 private:
  std::deque<Result<StreamPiece>> pieces_;
  bool* dropped_;
};

// A source whose pull waits until the test answers it, as a transfer still under way does.
class HeldSource : public BodySource {
 public:
  explicit HeldSource(bool* dropped) : dropped_(dropped) {}
  ~HeldSource() override { *dropped_ = true; }
  void pull(PieceCallback deliver) override { waiting = std::move(deliver); }
  PieceCallback waiting;

 private:
  bool* dropped_;
};

// What one take answers, waited for.
TakenPiece take(BodyCursor& cursor, std::uint64_t number) {
  std::promise<TakenPiece> answer;
  auto future = answer.get_future();
  cursor.take(number, [&answer](TakenPiece piece) { answer.set_value(std::move(piece)); });
  return future.get();
}

TEST(BodyCursor, HandsOutWholePiecesInTurnUntilTheEnd) {
  // An empty piece, which must not read as the end, and one larger than a page piece.
  Bytes large(BodyCursor::kMaxPieceBytes + 1, 9);
  std::deque<Result<StreamPiece>> pieces;
  pieces.push_back(StreamPiece{Bytes{1, 2, 3}, false});
  pieces.push_back(StreamPiece{Bytes{}, false});
  pieces.push_back(StreamPiece{Bytes{4}, false});
  pieces.push_back(StreamPiece{large, false});
  auto cursor = std::make_shared<BodyCursor>(std::make_shared<ThreadedSource>(std::move(pieces)));

  // Out of turn changes nothing.
  for (std::uint64_t wrong : {0u, 2u, 7u}) {
    auto refused = take(*cursor, wrong);
    ASSERT_FALSE(refused.ok()) << wrong;
    EXPECT_EQ(refused.error().code, Errc::not_found) << wrong;
  }
  std::vector<Bytes> seen;
  std::uint64_t number = 1;
  for (;; ++number) {
    auto piece = take(*cursor, number);
    ASSERT_TRUE(piece.ok()) << piece.error().message;
    if (!*piece) break;
    seen.push_back(std::move(**piece));
  }
  EXPECT_EQ(number, 5u);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (Bytes{1, 2, 3}));
  EXPECT_EQ(seen[1], (Bytes{4}));
  EXPECT_EQ(seen[2].size(), BodyCursor::kMaxPieceBytes);
  EXPECT_EQ(seen[3], (Bytes{9}));
  // Each address once: neither an answered number nor one past the end answers again.
  for (std::uint64_t spent : {number, number + 1, std::uint64_t{1}}) {
    auto again = take(*cursor, spent);
    ASSERT_FALSE(again.ok()) << spent;
    EXPECT_EQ(again.error().code, Errc::not_found) << spent;
  }
}

TEST(BodyCursor, OneTakeWaitsAtATimeAndEveryWaitIsAnswered) {
  bool dropped = false;
  auto source = std::make_shared<HeldSource>(&dropped);
  HeldSource* held = source.get();
  auto cursor = std::make_shared<BodyCursor>(std::move(source));
  std::vector<TakenPiece> answers;
  auto record = [&answers](TakenPiece piece) { answers.push_back(std::move(piece)); };

  cursor->take(1, record);
  ASSERT_TRUE(held->waiting);
  EXPECT_TRUE(answers.empty());
  // The next is asked for only once the last was answered.
  cursor->take(2, record);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error().code, Errc::not_found);
  // A failure reaches the page as it came, and ends the body: a later piece would leave a gap.
  std::exchange(held->waiting, nullptr)(Fail("connection reset"));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].error().message, "connection reset");
  cursor->take(2, record);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2].error().code, Errc::not_found);
  EXPECT_FALSE(held->waiting);

  // Cancelled while a take waits: the source goes, and the take and any after it are answered.
  bool cancel_dropped = false;
  auto cancel_source = std::make_shared<HeldSource>(&cancel_dropped);
  HeldSource* cancel_held = cancel_source.get();
  auto cancelled = std::make_shared<BodyCursor>(std::move(cancel_source));
  cancelled->take(1, record);
  ASSERT_TRUE(cancel_held->waiting);
  cancelled->cancel();
  EXPECT_TRUE(cancel_dropped);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[3].error().code, Errc::cancelled);
  cancelled->take(2, record);
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[4].error().code, Errc::cancelled);

  // A cursor that goes while a take waits still answers it.
  bool also_dropped = false;
  auto other_source = std::make_shared<HeldSource>(&also_dropped);
  auto other = std::make_shared<BodyCursor>(other_source);
  other->take(1, record);
  other.reset();
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_EQ(answers[5].error().code, Errc::cancelled);
  // A piece that arrives after that finds nobody and harms nobody.
  std::exchange(other_source->waiting, nullptr)(StreamPiece{Bytes{1}, false});
  EXPECT_EQ(answers.size(), 6u);
}

}  // namespace
}  // namespace sv::bridge
