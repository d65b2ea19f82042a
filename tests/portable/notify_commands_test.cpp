#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "notify/commands.h"

namespace sv::notify {
namespace {

using bridge::Json;

constexpr const char* kOrigin = "starvane://localhost";

struct Recorder final : Notifier::Backend {
  void show(std::string title, std::string body) override {
    shown.emplace_back(std::move(title), std::move(body));
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

class NotificationCommands : public ::testing::Test {
 protected:
  NotificationCommands() : dispatcher_(bridge::Permissions("main", kOrigin, "starvane.example")) {
    auto recorder = std::make_unique<Recorder>();
    recorder_ = recorder.get();
    register_notification_commands(dispatcher_, std::make_shared<Notifier>(std::move(recorder)));
  }

  bridge::Reply call(const std::string& operation, Json args) {
    bridge::Envelope envelope{"plugin:notification|" + operation, std::move(args), ""};
    bridge::Caller caller{"main", kOrigin, std::make_shared<bridge::ResourceTable>(), nullptr};
    std::optional<bridge::Reply> answer;
    dispatcher_.dispatch(envelope, caller, [&](bridge::Reply reply) { answer.emplace(reply); });
    return answer ? std::move(*answer) : bridge::Reply(Fail("no answer"));
  }

  static Json json(const bridge::Reply& reply) { return std::get<Json>(reply.value()); }

  bridge::Dispatcher dispatcher_;
  Recorder* recorder_ = nullptr;
};

TEST_F(NotificationCommands, PermissionIsAlwaysThere) {
  auto granted = call("is_permission_granted", Json::object());
  ASSERT_TRUE(granted.ok()) << granted.error().message;
  EXPECT_EQ(json(granted), Json(true));
  auto requested = call("request_permission", Json::object());
  ASSERT_TRUE(requested.ok()) << requested.error().message;
  EXPECT_EQ(json(requested), Json("granted"));
}

TEST_F(NotificationCommands, NotifyHandsTitleAndBodyOver) {
  struct Case {
    const char* args;
    std::pair<std::string, std::string> shown;
  };
  for (const Case& c : {
           Case{R"({"options":{"title":"Docked","body":"At Vega"}})", {"Docked", "At Vega"}},
           Case{R"({"options":{"title":"Gold received"}})", {"Gold received", ""}},
           Case{R"({"options":{"title":"T","body":null,"icon":"x","sound":"y"}})", {"T", ""}},
       }) {
    recorder_->shown.clear();
    auto reply = call("notify", Json::parse(c.args));
    ASSERT_TRUE(reply.ok()) << c.args << ": " << reply.error().message;
    EXPECT_EQ(json(reply), Json(nullptr)) << c.args;
    ASSERT_EQ(recorder_->shown.size(), 1u) << c.args;
    EXPECT_EQ(recorder_->shown.front(), c.shown) << c.args;
  }
}

TEST_F(NotificationCommands, MalformedNotifyFailsWithTheDecoderTextAndShowsNothing) {
  struct Case {
    const char* args;
    const char* failure;
  };
  for (const Case& c : {
           Case{R"({})", "missing required argument `options`"},
           Case{R"({"options":"Docked"})",
                "invalid argument `options`: expected an object, found a string"},
           Case{R"({"options":{"body":"x"}})", "missing required argument `title`"},
           Case{R"({"options":{"title":5}})",
                "invalid argument `title`: expected a string, found an integer"},
           Case{R"({"options":{"title":"T","body":[]}})",
                "invalid argument `body`: expected a string, found an array"},
       }) {
    auto reply = call("notify", Json::parse(c.args));
    ASSERT_FALSE(reply.ok()) << c.args;
    EXPECT_EQ(reply.error().message, c.failure);
  }
  EXPECT_TRUE(recorder_->shown.empty());
}

TEST_F(NotificationCommands, EveryGrantedOperationAnswers) {
  // The grant list names all of these; none may come back as unknown.
  for (const char* operation :
       {"is_permission_granted", "request_permission", "notify", "register_action_types",
        "register_listener", "cancel", "get_pending", "remove_active", "get_active",
        "check_permissions", "show", "batch", "list_channels", "delete_channel", "create_channel",
        "permission_state"}) {
    auto reply = call(operation, Json::parse(R"({"options":{"title":"T"}})"));
    if (reply.ok()) continue;
    EXPECT_EQ(reply.error().message, "not supported on this desktop") << operation;
  }
}

}  // namespace
}  // namespace sv::notify
