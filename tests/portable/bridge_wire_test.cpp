#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <thread>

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
  };
  const Case cases[] = {
      {"GET", "/__bridge/abc/body/12", Kind::kBody, 12},
      {"GET", "/__bridge/abc/bytes/3", Kind::kTakeBytes, 3},
      {"POST", "/__bridge/abc/bytes", Kind::kPutBytes, 0},
      {"GET", "/__bridge/abc/bytes", std::nullopt, 0},
      {"POST", "/__bridge/abc/body/12", std::nullopt, 0},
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

TEST(BodyCursor, SlicesPiecesToTheReadersBufferUntilTheEnd) {
  // A piece larger than the buffer, an empty one that must not read as the end, a small one.
  std::deque<Result<StreamPiece>> pieces;
  pieces.push_back(StreamPiece{Bytes{1, 2, 3, 4, 5}, false});
  pieces.push_back(StreamPiece{Bytes{}, false});
  pieces.push_back(StreamPiece{Bytes{6}, false});
  auto cursor = std::make_shared<BodyCursor>(std::make_shared<ThreadedSource>(std::move(pieces)));
  Bytes seen;
  std::array<std::uint8_t, 2> buffer{};
  for (;;) {
    auto read = cursor->read_blocking(buffer);
    ASSERT_TRUE(read.ok()) << read.error().message;
    if (*read == 0) break;
    seen.insert(seen.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*read));
  }
  EXPECT_EQ(seen, (Bytes{1, 2, 3, 4, 5, 6}));
  // The end stays the end.
  EXPECT_EQ(*cursor->read_blocking(buffer), 0u);
}

TEST(BodyCursor, AFailureReachesTheReaderAndCancellingLetsTheSourceGo) {
  std::deque<Result<StreamPiece>> pieces;
  pieces.push_back(StreamPiece{Bytes{1}, false});
  pieces.push_back(Fail("connection reset"));
  bool dropped = false;
  auto cursor =
      std::make_shared<BodyCursor>(std::make_shared<ThreadedSource>(std::move(pieces), &dropped));
  std::array<std::uint8_t, 4> buffer{};
  EXPECT_EQ(*cursor->read_blocking(buffer), 1u);
  auto failed = cursor->read_blocking(buffer);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "connection reset");
  EXPECT_FALSE(dropped);
  cursor->cancel();
  EXPECT_TRUE(dropped);
  auto after = cursor->read_blocking(buffer);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().code, Errc::cancelled);
}

}  // namespace
}  // namespace sv::bridge
