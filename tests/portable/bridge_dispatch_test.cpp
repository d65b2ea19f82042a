/*
 * Sends envelope texts through a dispatcher and checks which calls run, which are refused and with
 * what message. A text is parsed first, and only a well-formed envelope is dispatched, together
 * with a caller whose window and origin are held against the permissions. The registered handlers
 * echo their arguments, so a successful reply also shows what reached them. The last test feeds
 * the parser alone.
 */
#include <gtest/gtest.h>

#include <optional>

#include "bridge/dispatcher.h"

namespace sv::bridge {
namespace {

constexpr const char* kOrigin = "starvane://localhost";

// Window and origin equal the ones the fixture's permissions are built with. Each call gets a
// fresh resource table, so no resources carry over between calls.
Caller trusted() { return {"main", kOrigin, std::make_shared<ResourceTable>(), nullptr}; }

// Dispatches synchronously and returns what the operation answered.
Reply call(const Dispatcher& dispatcher, std::string_view envelope, Caller caller = trusted()) {
  // The callback writes to this local, so a handler has to respond before dispatch returns. One
  // that stays silent shows up as the failure "no answer".
  std::optional<Reply> answer;
  auto parsed = wire::parse_envelope(envelope);
  if (!parsed) return parsed.error();
  dispatcher.dispatch(*parsed, caller, [&](Reply reply) { answer.emplace(std::move(reply)); });
  return answer ? std::move(*answer) : Reply(Fail("no answer"));
}

class DispatchTest : public ::testing::Test {
 protected:
  // not_in_grant_list has a working handler but no grant, so its refusal must come from the
  // permissions. maximize is known only as a refused name and has no handler at all.
  DispatchTest() : dispatcher(Permissions("main", kOrigin, "starvane.example")) {
    auto echo = [](const Caller&, const Json& args, Respond respond) { respond(Payload(args)); };
    dispatcher.add("plugin:window|set_size", echo);
    dispatcher.add("plugin:window|minimize", echo);
    dispatcher.add("set_tray_status", echo);
    dispatcher.add("plugin:window|not_in_grant_list", echo);
    dispatcher.add_refused("plugin:window|maximize");
  }
  Dispatcher dispatcher;
};

TEST_F(DispatchTest, UnknownAndRefusedCommandsFailWithTheirTexts) {
  struct Case {
    const char* envelope;
    const char* failure;
  };
  for (const Case& c : {
           Case{R"({"cmd":"plugin:nope|x","args":{}})", "Command plugin:nope|x not found"},
           Case{R"({"cmd":"plugin:window|maximize","args":{}})",
                "Command plugin:window|maximize not allowed by ACL"},
           Case{R"({"cmd":"plugin:window|not_in_grant_list"})",
                "Command plugin:window|not_in_grant_list not allowed by ACL"},
       }) {
    Reply reply = call(dispatcher, c.envelope);
    ASSERT_FALSE(reply.ok()) << c.envelope;
    EXPECT_EQ(reply.error().message, c.failure);
  }
}

TEST_F(DispatchTest, ForeignOriginOrOtherWindowIsGrantedNothing) {
  const char* envelope = R"({"cmd":"plugin:window|minimize","args":{"label":"main"}})";
  // Two callers have the right window but a foreign or opaque origin, the third the right origin
  // but another window. Either mismatch alone must refuse the call.
  for (Caller caller : {Caller{"main", "http://127.0.0.1:8000", {}, {}},
                        Caller{"main", "null", {}, {}}, Caller{"other", kOrigin, {}, {}}}) {
    Reply reply = call(dispatcher, envelope, caller);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message, "Command plugin:window|minimize not allowed by ACL");
  }
  // Commands without the plugin prefix are closed to foreign origins as well.
  EXPECT_FALSE(call(dispatcher, R"({"cmd":"set_tray_status","args":{"tooltip":"x"}})",
                    Caller{"main", "https://evil.test", {}, {}})
                   .ok());
  // The same envelope passes for the trusted caller, so the refusals above were due to the caller.
  EXPECT_TRUE(call(dispatcher, envelope).ok());
}

TEST_F(DispatchTest, ArgumentMemberOrderSurvives) {
  Reply reply =
      call(dispatcher, R"({"cmd":"set_tray_status","args":{"z":1,"a":2,"m":{"y":0,"b":1}}})");
  ASSERT_TRUE(reply.ok());
  // z stays ahead of a, and y ahead of b; an object type that sorts its keys would swap both
  // pairs.
  EXPECT_EQ(std::get<Json>(*reply).dump(), R"({"z":1,"a":2,"m":{"y":0,"b":1}})");
}

TEST(EnvelopeTest, MalformedEnvelopesFailWithoutThrowing) {
  std::string deep(200, '[');
  // The second deep text closes all its brackets and is valid JSON, so only its depth can make it
  // fail. The last text holds bytes that are not valid UTF-8.
  for (const std::string& text :
       {std::string(""), std::string("not json"), std::string("[]"), std::string(R"({"cmd":1})"),
        std::string(R"({"args":{}})"), std::string(R"({"cmd":"x","args":[1]})"),
        std::string(R"({"cmd":"x","args":{"a":)") + deep,
        std::string(R"({"cmd":"x","args":{"a":)") + deep + std::string(200, ']') + "}}",
        std::string("{\"cmd\":\"\xff\xfe\"}")}) {
    auto parsed = wire::parse_envelope(text);
    ASSERT_FALSE(parsed.ok()) << text.substr(0, 40);
    // Finding the text at position 0 makes this a prefix test; what follows the prefix differs by
    // cause.
    EXPECT_EQ(parsed.error().message.rfind("malformed call", 0), 0u);
  }
  auto fine = wire::parse_envelope(R"({"cmd":"x","token":"t"})");
  ASSERT_TRUE(fine.ok());
  // Left-out arguments become an empty object, so handlers need no case for missing ones.
  EXPECT_TRUE(fine->args.is_object());
  EXPECT_EQ(fine->token, "t");
}

}  // namespace
}  // namespace sv::bridge
