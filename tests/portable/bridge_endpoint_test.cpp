/*
 * Plays the page's side against an endpoint: call texts go in through receive, byte requests
 * through serve, and both are answered by callback while the main loop runs. The fixture reads the
 * endpoint's token out of its page script, since calls and byte paths must carry it. Small byte
 * replies travel inside the text; larger ones are left under a ticket, which is redeemed once over
 * the byte path or the transport's own road. Streamed bodies are fetched piece by piece in order.
 * A change of page drops the resources and bytes that the old page left behind.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <utility>

#include "bridge/endpoint.h"
#include "support/main_loop.h"

namespace sv::bridge {
namespace {

constexpr const char* kOrigin = "starvane://localhost";
constexpr const char* kPage = "starvane://localhost/index.html";

TEST(BridgeWire, OriginOfAPageAddress) {
  struct Case {
    const char* uri;
    const char* origin;
  };
  // Scheme, host and port are kept; path, query and fragment are cut off. An address without a
  // host, such as about:blank or a file path, has the opaque origin "null", which matches no page
  // of the shell.
  for (const Case& c : {
           Case{"starvane://localhost/index.html", "starvane://localhost"},
           Case{"http://127.0.0.1:8000/a?b#c", "http://127.0.0.1:8000"},
           Case{"https://starvane.example/", "https://starvane.example"},
           Case{"about:blank", "null"},
           Case{"file:///home/pilot/page.html", "null"},
           Case{"not a uri", "null"},
           Case{"", "null"},
       }) {
    EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
  }
}

TEST(BridgeWire, ChannelMessagesAsThePageReadsThem) {
  // The leading test makes the script do nothing on a page that lacks the receiving object. The
  // last argument is true just for the end marker, whose message is null.
  EXPECT_EQ(channel_script(7, 2, Json{{"k", 1}}),
            R"(window.__starvane && window.__starvane.__deliver(7, 2, {"k":1}, false))");
  EXPECT_EQ(channel_script(7, 3, std::nullopt),
            "window.__starvane && window.__starvane.__deliver(7, 3, null, true)");
}

class EndpointTest : public ::testing::Test {
 protected:
  // minimize answers with the caller's origin, so a reply shows which origin the endpoint worked
  // out for the page.
  EndpointTest() : dispatcher(Permissions("main", kOrigin, "starvane.example")) {
    dispatcher.add("plugin:window|minimize",
                   [](const Caller& caller, const Json&, Respond respond) {
                     respond(Payload(Json(caller.origin)));
                   });
    // Answers with the call's binary part, reversed, so the test sees it went both ways.
    dispatcher.add("plugin:http|fetch", [](const Caller& caller, const Json&, Respond respond) {
      if (!caller.body) return respond(Payload(Json("no body")));
      Bytes reversed(caller.body->rbegin(), caller.body->rend());
      respond(Payload(std::move(reversed)));
    });
    endpoint.emplace(dispatcher, Endpoint::Settings{"starvane", "main", kOrigin});
    // The token is the endpoint's own, so it has to be read from the script meant for the page. If
    // that fails it stays empty, and the length check in the first endpoint test reports it.
    auto script = endpoint->page_script();
    std::smatch found;
    std::string text = script.ok() ? *script : "";
    if (std::regex_search(text, found, std::regex(R"re("token":"([0-9a-f]+)")re"))) {
      token = found[1];
    }
  }

  // Sends one call text as the transport would and waits for the answer.
  PageReply send(const std::string& message, std::string_view page = kPage) {
    std::optional<PageReply> answer;
    endpoint->receive(message, page, [&](PageReply reply) { answer.emplace(std::move(reply)); });
    // The answer may come after receive has returned, so the loop is run until the callback has
    // filled it in.
    test::run_main_loop_until([&] { return answer.has_value(); });
    return answer ? std::move(*answer) : PageReply{0, "no answer"};
  }
  // Asks the byte path as the private origin would, and waits for the one answer.
  OriginResponse serve(std::string method, std::string path, std::string page = kPage,
                       std::optional<Bytes> body = {}) {
    std::optional<OriginResponse> answer;
    endpoint->serve({.method = std::move(method),
                     .path = std::move(path),
                     .page_uri = std::move(page),
                     .body = std::move(body)},
                    [&](OriginResponse response) {
                      EXPECT_FALSE(answer.has_value()) << "answered twice";
                      answer.emplace(std::move(response));
                    });
    test::run_main_loop_until([&] { return answer.has_value(); });
    return answer ? std::move(*answer) : plain_answer(0, "no answer");
  }
  // The token and the command come first because the caller is judged by the members ahead of the
  // arguments. The rest is pasted in as raw JSON members, and a test that sends bytes appends a
  // newline and a body part after the closing brace.
  std::string own_call(std::string_view command, std::string_view rest = R"("args":{})") {
    return R"({"token":")" + token + R"(","cmd":")" + std::string(command) + R"(",)" +
           std::string(rest) + "}";
  }

  // The dispatcher is declared before the endpoint that is built on it, so it is destroyed after
  // it.
  Dispatcher dispatcher;
  std::optional<Endpoint> endpoint;
  std::string token;
};

TEST_F(EndpointTest, OnlyTheShellsOwnPagesWithTheTokenAreTrusted) {
  ASSERT_EQ(token.size(), 32u);
  std::string with_token =
      R"({"token":")" + token + R"(","cmd":"plugin:window|minimize","args":{}})";
  // The first letter of a reply tells its kind: j for JSON, e for an error text, b for base64
  // bytes and t for a ticket.
  EXPECT_EQ(send(with_token).text, R"(j"starvane://localhost")");

  struct Case {
    std::string text;
    const char* page;
  };
  // No token, a wrong token, and the right token from a foreign page: the token and the page must
  // both fit, and each failure reads the same.
  for (const Case& c : {
           Case{R"({"cmd":"plugin:window|minimize","args":{}})", kPage},
           Case{R"({"cmd":"plugin:window|minimize","token":"00000000000000000000000000000000"})",
                kPage},
           Case{with_token, "http://127.0.0.1:8000/"},
       }) {
    EXPECT_EQ(send(c.text, c.page).text, "eCommand plugin:window|minimize not allowed by ACL")
        << c.text;
  }
  // A foreign page is still given its own origin, not an error; the permissions then refuse it.
  EXPECT_EQ(endpoint->caller_origin("http://127.0.0.1:8000/x", ""), "http://127.0.0.1:8000");
}

TEST_F(EndpointTest, RepliesCarryTheCallsIdAndBytesAsTextOrTicket) {
  PageReply reply = send(own_call("plugin:window|minimize", R"("id":41,"args":{})"));
  EXPECT_EQ(reply.id, 41u);
  EXPECT_EQ(reply.text, R"(j"starvane://localhost")");
  EXPECT_EQ(wire::framed_reply(reply.id, reply.text), R"(41:j"starvane://localhost")");
  // A refused caller still learns which call was refused.
  EXPECT_EQ(send(R"({"cmd":"plugin:window|minimize","id":7,"args":{}})").id, 7u);

  // A few bytes come back inline; from the threshold on, under a ticket the byte path redeems.
  const std::string fetch = own_call("plugin:http|fetch");
  // The base64 decodes to 1, 2, 0, 255, and the reply is 255, 0, 2, 1. The zero byte shows that
  // nothing is cut off at a null.
  EXPECT_EQ(send(fetch + "\nbAQIA/w==").text, "b/wACAQ==");
  EXPECT_EQ(send(fetch).text, R"(j"no body")");
  // Exactly at the threshold, the smallest size answered by ticket. The differing first byte
  // matters: if all were equal, the reversed bytes would look the same as the original.
  Bytes big(wire::kInlineBytesBelow, 7);
  big.front() = 1;
  reply = send(fetch + "\nb" + wire::to_base64(big));
  ASSERT_EQ(reply.text.substr(0, 1), "t") << reply.text.substr(0, 40);
  const std::string ticket = reply.text.substr(1);
  auto taken = serve("GET", "/__bridge/" + token + "/bytes/" + ticket, kPage, {});
  EXPECT_EQ(taken.status, 200);
  Bytes reversed(big.rbegin(), big.rend());
  EXPECT_EQ(taken.body, reversed);
  // Once only.
  EXPECT_EQ(serve("GET", "/__bridge/" + token + "/bytes/" + ticket, kPage, {}).status, 404);
}

// A platform's own road for bytes beside the texts, as WebKitGTK's page pipe offers it.
class RoadTransport final : public Transport {
 public:
  void evaluate(const std::string&) override {}
  // False means the road did not take the bytes, and the endpoint then has to keep them for the
  // byte path.
  bool send_bytes(wire::Ticket ticket, std::span<const std::uint8_t> bytes) override {
    if (!open) return false;
    sent.insert_or_assign(ticket, Bytes(bytes.begin(), bytes.end()));
    return true;
  }
  // There are three outcomes: an empty optional when nothing lies under the ticket, an error when
  // the bytes exceed the cap, otherwise the bytes. Extracting the entry first spends the ticket in
  // each case, even when the bytes are refused.
  Result<std::optional<Bytes>> take_bytes(wire::Ticket ticket) override {
    auto node = handed.extract(ticket);
    if (node.empty()) return std::optional<Bytes>{};
    if (node.mapped().size() > wire::kMaxBodyBytes) return wire::body_too_big();
    return std::optional<Bytes>{std::move(node.mapped())};
  }
  bool open = true;
  std::map<wire::Ticket, Bytes> sent;    // to the page
  std::map<wire::Ticket, Bytes> handed;  // from the page
};

TEST_F(EndpointTest, ThePlatformsOwnRoadCarriesBytesWhereItHasOneAndTheBytePathWhereNot) {
  auto road = std::make_shared<RoadTransport>();
  endpoint->connect(road);
  Bytes body(40'000);
  // The product wraps modulo 256, giving a pattern in which reversed or shifted bytes are noticed.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
  road->handed.emplace(900, body);
  const Bytes reversed(body.rbegin(), body.rend());
  // The page put its bytes on the road under 900, and the call names them by that ticket after the
  // newline.
  PageReply reply = send(own_call("plugin:http|fetch") + "\nt900");
  ASSERT_EQ(reply.text.substr(0, 1), "t") << reply.text.substr(0, 80);
  const auto ticket = wire::read_number(reply.text.substr(1));
  ASSERT_TRUE(ticket);
  // A ticket the road never received would give an empty entry here and fail the comparison.
  EXPECT_EQ(road->sent[*ticket], reversed);
  // Sent one way, not held for the other too.
  EXPECT_EQ(serve("GET", "/__bridge/" + token + "/bytes/" + reply.text.substr(1), kPage, {}).status,
            404);
  // The first call took the bytes out of the road, so the same ticket now finds nothing and the
  // call fails.
  EXPECT_EQ(send(own_call("plugin:http|fetch") + "\nt900").text,
            "emalformed call: its bytes did not arrive");

  // The road closed (its process went): the byte path holds them, under the next ticket of the
  // same count, so the page finds them whichever road it looks on first.
  road->open = false;
  road->handed.emplace(901, body);
  reply = send(own_call("plugin:http|fetch") + "\nt901");
  ASSERT_EQ(reply.text.substr(0, 1), "t");
  // A reply that is not a number counts as 0 and fails too, as tickets must keep rising across
  // both roads.
  EXPECT_GT(wire::read_number(reply.text.substr(1)).value_or(0), *ticket);
  EXPECT_EQ(serve("GET", "/__bridge/" + token + "/bytes/" + reply.text.substr(1), kPage, {}).body,
            reversed);

  // Over the cap on the road too, refused before the call runs.
  road->handed.emplace(902, Bytes(wire::kMaxBodyBytes + 1));
  EXPECT_EQ(send(own_call("plugin:http|fetch") + "\nt902").text, "erequest body exceeds 16 MiB");
}

TEST_F(EndpointTest, BytesHandedOverBeforehandGoWithTheCallThatNamesThem) {
  Bytes body(100'000);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 31);
  // The POST is answered with a ticket as plain text. The call names that ticket, the handler gets
  // the bytes, and its reversed reply comes back under another ticket fetched by GET.
  auto put = serve("POST", "/__bridge/" + token + "/bytes", kPage, body);
  ASSERT_EQ(put.status, 200);
  const std::string ticket(put.body.begin(), put.body.end());
  PageReply reply = send(own_call("plugin:http|fetch") + "\nt" + ticket);
  ASSERT_EQ(reply.text.substr(0, 1), "t") << reply.text.substr(0, 80);
  auto back = serve("GET", "/__bridge/" + token + "/bytes/" + reply.text.substr(1), kPage, {});
  EXPECT_EQ(back.body, Bytes(body.rbegin(), body.rend()));
  // A ticket goes with one call.
  EXPECT_EQ(send(own_call("plugin:http|fetch") + "\nt" + ticket).text,
            "emalformed call: its bytes did not arrive");
  // x is none of the known body kinds, b for inline base64 and t for a ticket.
  EXPECT_EQ(send(own_call("plugin:http|fetch") + "\nx").text, "emalformed call: unknown body part");
  // Over the cap, on either road.
  Bytes too_big(wire::kMaxBodyBytes + 1);
  // One byte over the cap gives the same wording on both ways, as status 413 here and as an error
  // reply for the inline call below.
  auto refused = serve("POST", "/__bridge/" + token + "/bytes", kPage, too_big);
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(std::string(refused.body.begin(), refused.body.end()), "request body exceeds 16 MiB");
  EXPECT_EQ(send(own_call("plugin:http|fetch") + "\nb" + wire::to_base64(too_big)).text,
            "erequest body exceeds 16 MiB");
}

// A body resource whose source hands out the pieces given, then the end; or, with none given,
// waits with each pull until the test answers it.
class Body : public StreamableResource {
 public:
  struct Source : BodySource {
    std::deque<Result<StreamPiece>> pieces;
    bool held = false;
    PieceCallback waiting;
    bool* dropped = nullptr;
    // Lets a test see the moment the last owner lets go of the source.
    ~Source() override {
      if (dropped) *dropped = true;
    }
    // A held source keeps the callback and returns at once, like one waiting for the network.
    // Otherwise a queued piece is delivered within the call, and an empty queue delivers the end:
    // no bytes, with the flag set.
    void pull(PieceCallback deliver) override {
      if (held) {
        waiting = std::move(deliver);
        return;
      }
      if (pieces.empty()) return deliver(StreamPiece{{}, true});
      // The piece leaves the queue before it is delivered, so a pull made from inside the callback
      // gets the next one, not the same again.
      auto next = std::move(pieces.front());
      pieces.pop_front();
      deliver(std::move(next));
    }
  };
  explicit Body(std::shared_ptr<Source> source) : source_(std::move(source)) {}

 protected:
  // Moves the source out, so the body can be opened just once; a second call returns null.
  std::shared_ptr<BodySource> open_stream() override { return std::move(source_); }

 private:
  std::shared_ptr<Source> source_;
};

TEST_F(EndpointTest, ABodyComesInWholePiecesAtSingleUseAddresses) {
  auto source = std::make_shared<Body::Source>();
  source->pieces.push_back(StreamPiece{Bytes{1, 2, 3}, false});
  source->pieces.push_back(StreamPiece{Bytes{4}, false});
  const Rid rid = endpoint->resources()->add(std::make_shared<Body>(source));
  source.reset();
  const std::string body = "/__bridge/" + token + "/body/" + std::to_string(rid) + "/";
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    const char* page;
    int status;
  };
  // None of these may use up piece 1, which the steps below still expect to get. A wrong page or
  // token gives 403, a known path with the wrong method 405, and a path that names nothing
  // available 404.
  const Case refused[] = {
      {"another origin's page", "GET", body + "1", "http://127.0.0.1:8000/", 403},
      {"a wrong token", "GET", "/__bridge/00000000000000000000000000000000/body/1/1", kPage, 403},
      {"no token", "GET", "/__bridge//body/1/1", kPage, 404},
      {"a page with no address", "GET", body + "1", "", 403},
      {"the wrong method", "POST", body + "1", kPage, 405},
      {"no piece number", "GET", body.substr(0, body.size() - 1), kPage, 404},
      {"a piece out of turn", "GET", body + "2", kPage, 404},
      {"an unknown kind", "GET", "/__bridge/" + token + "/files/1", kPage, 404},
      {"rid zero", "GET", "/__bridge/" + token + "/body/0/1", kPage, 404},
      {"a rid with a sign", "GET", "/__bridge/" + token + "/body/+1/1", kPage, 404},
      {"a resource that streams nothing", "GET", "/__bridge/" + token + "/body/999/1", kPage, 404},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(serve(c.method, c.path, c.page).status, c.status) << c.what;
  }
  struct Step {
    const char* piece;
    int status;
    Bytes bytes;
  };
  // Piece 1 can't be read twice, and piece 2 follows it. Piece 3 is the end, told by an empty 204,
  // after which even the next number is unknown.
  const Step steps[] = {
      {"1", 200, {1, 2, 3}},
      {"1", 404, {'N', 'o', 't', ' ', 'F', 'o', 'u', 'n', 'd'}},
      {"2", 200, {4}},
      {"3", 204, {}},
      {"4", 404, {'N', 'o', 't', ' ', 'F', 'o', 'u', 'n', 'd'}},
  };
  for (const Step& step : steps) {
    OriginResponse answer = serve("GET", body + step.piece);
    EXPECT_EQ(answer.status, step.status) << step.piece;
    EXPECT_EQ(answer.body, step.bytes) << step.piece;
    // Refusals carry the header too. A cached answer could otherwise stand in for a single-use
    // address.
    ASSERT_NE(answer.header("Cache-Control"), nullptr);
    EXPECT_EQ(*answer.header("Cache-Control"), "no-store");
  }
  // The end spends the handle, as the last read by calls does.
  EXPECT_EQ(endpoint->resources()->size(), 0u);
}

// A piece waits for the network in the shell, never in the web view; whatever ends the body then
// still answers it.
TEST_F(EndpointTest, APieceStillWaitingIsAnsweredWhenTheBodyFailsOrGoes) {
  struct Case {
    const char* what;
    std::function<void(Body::Source&, Rid)> end;
    int status;
    std::string text;
    bool dropped;
  };
  // A failed transfer passes on its own text as 502, with the source still alive when the test
  // looks. Closing the resource or changing the page gives 410 and must also have dropped the
  // source by then.
  const Case cases[] = {
      {"the transfer fails",
       [](Body::Source& source, Rid) {
         // The stored callback is cleared before it runs, so one stored by a new pull during the
         // call would not be wiped out.
         std::exchange(source.waiting, nullptr)(Fail("connection reset"));
       },
       502, "connection reset", false},
      {"the page cancels the body",
       [this](Body::Source&, Rid rid) { endpoint->resources()->close(rid); }, 410,
       "the body was canceled", true},
      {"the page goes", [this](Body::Source&, Rid) { endpoint->page_changed(); }, 410,
       "the body was canceled", true},
  };
  for (const Case& c : cases) {
    bool dropped = false;
    auto source = std::make_shared<Body::Source>();
    source->held = true;
    source->dropped = &dropped;
    // Ownership moves to the body on the next line. The plain pointer is good only while the
    // bridge still holds the source, so it is last used when the case ends the body.
    Body::Source* raw = source.get();
    const Rid rid = endpoint->resources()->add(std::make_shared<Body>(std::move(source)));
    std::optional<OriginResponse> answer;
    endpoint->serve({.method = "GET",
                     .path = "/__bridge/" + token + "/body/" + std::to_string(rid) + "/1",
                     .page_uri = kPage},
                    [&](OriginResponse response) { answer.emplace(std::move(response)); });
    // The pull must already have reached the source when serve returns, or there would be no
    // waiting piece to end.
    ASSERT_TRUE(raw->waiting) << c.what;
    test::run_main_loop_until([] { return true; });
    // Nothing may be answered before the case acts, otherwise the status checked below could have
    // another cause.
    EXPECT_FALSE(answer) << c.what;
    c.end(*raw, rid);
    test::run_main_loop_until([&] { return answer.has_value(); });
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
    EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), c.text) << c.what;
    EXPECT_EQ(dropped, c.dropped) << c.what;
    // Closes the body left by the failed transfer; in the other cases it is already gone.
    endpoint->resources()->close(rid);
  }
}

// Who calls is decided from the envelope's leading members: a caller that is refused anyway never
// has the rest of its call read, however deep or broken it is.
TEST_F(EndpointTest, CallersAreCheckedBeforeTheCallIsRead) {
  // One hundred levels, past the limit of 64, though the brackets balance and the JSON itself is
  // valid.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const std::string own = R"({"token":")" + token + R"(","cmd":"plugin:window|minimize","args":)";
  struct Case {
    const char* what;
    std::string text;
    const char* page;
    const char* error;
  };
  // The first two cases send the same text from different pages: the shell's own page gets as far
  // as the nesting error, the foreign one is refused before it. A token placed after the arguments
  // counts as none. An unknown command is named as such even without a token. In the last case
  // 1048576 letters plus the envelope around them go just over 1 MiB.
  const Case cases[] = {
      {"own page, nested too deeply", own + deep + "}", kPage,
       "malformed call: the call is nested deeper than 64 levels"},
      {"foreign page, same call", own + deep + "}", "http://127.0.0.1:8000/",
       "Command plugin:window|minimize not allowed by ACL"},
      {"no token, broken after the head", R"({"cmd":"plugin:window|minimize","args":[[[[)", kPage,
       "Command plugin:window|minimize not allowed by ACL"},
      {"token after the arguments",
       R"({"cmd":"plugin:window|minimize","args":{},"token":")" + token + "\"}", kPage,
       "Command plugin:window|minimize not allowed by ACL"},
      {"unknown command", R"({"cmd":"plugin:nothing|here","args":[[[)", kPage,
       "Command plugin:nothing|here not found"},
      {"no command", R"({"args":[[[)", kPage, "malformed call: missing command name"},
      {"not an object", std::string(16 << 10, '['), kPage, "malformed call: not a JSON object"},
      {"over 1 MiB", own + "\"" + std::string(1 << 20, 'x') + "\"}", kPage,
       "malformed call: too large"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send(c.text, c.page).text, "e" + std::string(c.error)) << c.what;
  }
}

TEST_F(EndpointTest, MalformedCallsAreRejectedWithTheirTexts) {
  EXPECT_EQ(send("{").text, "emalformed call: not a JSON object");
  EXPECT_EQ(send("").text, "emalformed call: not a JSON object");
}

TEST_F(EndpointTest, ANewPageReleasesTheOldPagesResources) {
  class Probe : public Resource {
   public:
    explicit Probe(bool& closed) : closed_(closed) {}
    void on_closed() override { closed_ = true; }

   private:
    bool& closed_;
  };
  bool closed = false;
  endpoint->resources()->add(std::make_shared<Probe>(closed));
  // Leaves bytes under a ticket before the page changes, so the call at the end can try to claim
  // them.
  auto put = serve("POST", "/__bridge/" + token + "/bytes", kPage, Bytes{1});
  endpoint->page_changed();
  EXPECT_TRUE(closed);
  // Bytes handed over by the old page are gone too.
  EXPECT_EQ(
      send(own_call("plugin:http|fetch") + "\nt" + std::string(put.body.begin(), put.body.end()))
          .text,
      "emalformed call: its bytes did not arrive");
  EXPECT_EQ(endpoint->resources()->size(), 0u);
}

}  // namespace
}  // namespace sv::bridge
