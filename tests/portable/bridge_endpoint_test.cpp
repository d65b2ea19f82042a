#include <gtest/gtest.h>

#include <optional>
#include <regex>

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

TEST(BridgeWire, RepliesAndChannelMessagesAsThePageReadsThem) {
  auto text = [](Json value) { return WireReply(encode_reply(Payload(std::move(value)))); };
  EXPECT_EQ(text(Json{{"b", 1}, {"a", "x"}}), WireReply(R"(j{"b":1,"a":"x"})"));
  EXPECT_EQ(text(Json(nullptr)), WireReply("jnull"));
  // Invalid UTF-8 in a value must not make the reply unreadable.
  EXPECT_EQ(text(Json("\xff")), WireReply("j\"\xEF\xBF\xBD\""));
  // Bytes stay bytes: the transport hands them over as they are, empty ones too.
  EXPECT_EQ(encode_reply(Payload(Bytes{'h', 'i', 0, 0xff})), WireReply(Bytes{'h', 'i', 0, 0xff}));
  EXPECT_EQ(encode_reply(Payload(Bytes{})), WireReply(Bytes{}));
  EXPECT_EQ(channel_script(7, 2, Json{{"k", 1}}),
            R"(window.__starvane && window.__starvane.__deliver(7, 2, {"k":1}, false))");
  EXPECT_EQ(channel_script(7, 3, std::nullopt),
            "window.__starvane && window.__starvane.__deliver(7, 3, null, true)");
}

class EndpointTest : public ::testing::Test {
 protected:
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
    auto script = endpoint->page_script();
    std::smatch found;
    std::string text = script.ok() ? *script : "";
    if (std::regex_search(text, found, std::regex(R"re("token":"([0-9a-f]+)")re"))) {
      token = found[1];
    }
  }

  // Sends one call as the transport would and waits for the encoded answer.
  Result<WireReply> send(Call call, std::string_view page = kPage) {
    std::optional<Result<WireReply>> answer;
    endpoint->receive(std::move(call), page,
                      [&](Result<WireReply> reply) { answer.emplace(std::move(reply)); });
    test::run_main_loop_until([&] { return answer.has_value(); });
    return answer ? std::move(*answer) : Result<WireReply>(Fail("no answer"));
  }
  Result<WireReply> send(const std::string* text, std::string_view page = kPage) {
    return send(Call{text ? std::optional<std::string>(*text) : std::nullopt, std::nullopt}, page);
  }

  Dispatcher dispatcher;
  std::optional<Endpoint> endpoint;
  std::string token;
};

TEST_F(EndpointTest, OnlyTheShellsOwnPagesWithTheTokenAreTrusted) {
  ASSERT_EQ(token.size(), 32u);
  std::string with_token =
      R"({"token":")" + token + R"(","cmd":"plugin:window|minimize","args":{}})";
  EXPECT_EQ(*send(&with_token), WireReply(R"(j"starvane://localhost")"));

  struct Case {
    std::string text;
    const char* page;
  };
  for (const Case& c : {
           Case{R"({"cmd":"plugin:window|minimize","args":{}})", kPage},
           Case{R"({"cmd":"plugin:window|minimize","token":"00000000000000000000000000000000"})",
                kPage},
           Case{with_token, "http://127.0.0.1:8000/"},
       }) {
    auto reply = send(&c.text, c.page);
    ASSERT_FALSE(reply.ok()) << c.text;
    EXPECT_EQ(reply.error().message, "Command plugin:window|minimize not allowed by ACL");
  }
  EXPECT_EQ(endpoint->caller_origin("http://127.0.0.1:8000/x", ""), "http://127.0.0.1:8000");
}

TEST_F(EndpointTest, ABinaryPartGoesInAndBytesComeOutAsBytes) {
  std::string call = R"({"token":")" + token + R"(","cmd":"plugin:http|fetch","args":{}})";
  auto reply = send(Call{call, Bytes{1, 2, 0, 255}});
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(*reply, WireReply(Bytes{255, 0, 2, 1}));
  EXPECT_EQ(*send(&call), WireReply(R"(j"no body")"));
}

// Who calls is decided from the envelope's leading members: a caller that is refused anyway never
// has the rest of its call read, however deep or broken it is.
TEST_F(EndpointTest, CallersAreCheckedBeforeTheCallIsRead) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const std::string own = R"({"token":")" + token + R"(","cmd":"plugin:window|minimize","args":)";
  struct Case {
    const char* what;
    std::string text;
    const char* page;
    const char* error;
  };
  const Case cases[] = {
      {"own page, nested too deeply", own + deep + "}", kPage,
       "malformed call: arguments nested too deeply"},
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
    auto reply = send(&c.text, c.page);
    ASSERT_FALSE(reply.ok()) << c.what;
    EXPECT_EQ(reply.error().message, c.error) << c.what;
  }
}

TEST_F(EndpointTest, MalformedCallsAreRejectedWithTheirTexts) {
  auto not_text = send(nullptr);
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error().message, "malformed call: expected the call as JSON text");
  std::string broken = "{";
  auto reply = send(&broken);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message, "malformed call: not a JSON object");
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
  endpoint->page_changed();
  EXPECT_TRUE(closed);
  EXPECT_EQ(endpoint->resources()->size(), 0u);
}

}  // namespace
}  // namespace sv::bridge
