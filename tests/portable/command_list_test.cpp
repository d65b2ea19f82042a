// The three places that name a command agree: the calls the page makes (read from the view and the
// injected scripts when the build is configured), the handlers the program registers, and the
// permission set, which is the page's contract and keeps names this build does not serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/app_commands.h"
#include "autostart/autostart_commands.h"
#include "bridge/dispatcher.h"
#include "common/worker_pool.h"
#include "http/http_commands.h"
#include "notify/commands.h"
#include "opener/opener_commands.h"
#include "secret/secret_commands.h"
#include "updater/updater_commands.h"
#include "window/window.h"
#include "window/window_commands.h"

namespace sv {
namespace {

// The included list supplies the initialisers, so it must hold string literals separated by
// commas. The array takes its length from them, and the first test uses that length to tell a real
// list from a nearly empty one.
constexpr const char* kViewCalls[] = {
#include "view_calls.inc"
};

// Used for both the permission set and the caller in the last test, so the two agree on the
// origin.
constexpr const char* kOrigin = "starvane://localhost";

// Registration only keeps a reference to the window; no call here reaches it.
class UnusedWindow final : public window::Window {
 public:
  const std::string& label() const override { return label_; }
  std::string title() const override { return {}; }
  void show_and_focus() override {}
  void show() override {}
  void hide() override {}
  void focus() override {}
  void minimize() override {}
  void unminimize() override {}
  void toggle_maximize() override {}
  void start_dragging() override {}
  void set_logical_size(int, int) override {}
  void set_always_on_top(bool) override {}
  bool always_on_top() const override { return false; }
  bool visible() const override { return false; }
  bool focused() const override { return false; }
  bool minimized() const override { return false; }
  bool maximized() const override { return false; }
  bool fullscreen() const override { return false; }
  bool decorated() const override { return false; }
  bool resizable() const override { return false; }
  double scale_factor() const override { return 1; }
  window::Size inner_size() const override { return {}; }
  window::Size outer_size() const override { return {}; }
  window::Point inner_position() const override { return {}; }
  window::Point outer_position() const override { return {}; }
  window::Point cursor_position() const override { return {}; }
  std::optional<window::Monitor> current_monitor() const override { return {}; }
  std::optional<window::Monitor> primary_monitor() const override { return {}; }
  std::vector<window::Monitor> monitors() const override { return {}; }

 private:
  // A member, because label() returns a reference that must stay valid as long as the window does.
  std::string label_ = "main";
};

// Every registration the application makes (app/application.cpp), with services that no call here
// reaches: registering keeps them without using them.
class CommandList : public ::testing::Test {
 protected:
  // All three members exist by the time this body runs, so the registrations can take references
  // to the workers and the window. The null services mean that no registered handler may be
  // dispatched from these tests.
  CommandList() : dispatcher(bridge::Permissions("main", kOrigin, "starvane.example")) {
    updater::register_updater_commands(dispatcher, nullptr, workers, {});
    opener::register_opener_commands(dispatcher, nullptr);
    notify::register_notification_commands(dispatcher, nullptr);
    http::register_http_commands(dispatcher, nullptr);
    autostart::register_autostart_commands(dispatcher, nullptr, workers);
    app::register_app_commands(dispatcher, {});
    secret::register_secret_commands(dispatcher, nullptr, workers);
    window::register_window_commands(dispatcher, window);
  }

  // The names are held in one local so that begin and end belong to the same container.
  bool served(std::string_view name) const {
    const auto names = dispatcher.served();
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  // Order matters here: members are destroyed in reverse, so the dispatcher and its handlers go
  // before the window and the workers they were registered with.
  WorkerPool workers{1};
  UnusedWindow window;
  bridge::Dispatcher dispatcher;
};

TEST_F(CommandList, EveryCallOfThePageHasAGrantedHandler) {
  // With an empty list the loop below would pass without checking anything, so the test stops here
  // unless there are at least 21 names.
  ASSERT_GT(std::size(kViewCalls), 20u) << "the view's list was not read";
  for (const char* name : kViewCalls) {
    // EXPECT rather than ASSERT, so one run reports each call that lacks a handler or a grant.
    EXPECT_TRUE(served(name)) << name << " is called by the page but has no handler";
    EXPECT_TRUE(dispatcher.permissions().grants(name)) << name << " is called but not granted";
  }
}

TEST_F(CommandList, EveryHandlerIsGrantedOrRefusedOnPurpose) {
  std::vector<std::string> ungranted;
  for (const std::string& name : dispatcher.served()) {
    if (!dispatcher.permissions().grants(name)) ungranted.push_back(name);
  }
  // Comparing whole lists makes a failure print the offending names instead of just a count.
  EXPECT_EQ(ungranted, std::vector<std::string>{}) << "served, but no page may call them";
}

TEST_F(CommandList, GrantedNamesWithoutAHandlerAnswerNotFound) {
  // Label and origin repeat what the permission set was built with, so the missing handler is what
  // decides the answer.
  const bridge::Caller trusted{"main", kOrigin, std::make_shared<bridge::ResourceTable>(), nullptr};
  const auto refused = dispatcher.refused();
  for (std::string_view name : bridge::Permissions::granted()) {
    // Served names must be skipped, since dispatching them would run handlers that hold null
    // services. Names the dispatcher lists as refused are left out of the not-found check too.
    if (served(name) || std::find(refused.begin(), refused.end(), name) != refused.end()) continue;
    std::optional<bridge::Reply> answer;
    dispatcher.dispatch({.command = std::string(name)}, trusted,
                        [&](bridge::Reply reply) { answer.emplace(std::move(reply)); });
    // The reply has to arrive before dispatch returns: the callback writes to a local of this loop
    // turn, and an empty optional must not be dereferenced below.
    ASSERT_TRUE(answer) << name;
    ASSERT_FALSE(answer->ok()) << name;
    EXPECT_EQ(answer->error().message, "Command " + std::string(name) + " not found");
  }
}

}  // namespace
}  // namespace sv
