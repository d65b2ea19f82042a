#include "opener/opener_commands.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/async_call.h"

namespace sv::opener {
namespace {

// Stands in for the desktop, which would start a browser.
class RecordingLauncher final : public UrlLauncher {
 public:
  void launch(std::string url, std::function<void(Status)> done) override {
    launched.push_back(url);
    done(url.starts_with("tel:") ? Status(Fail("no handler for tel")) : Ok());
  }
  std::vector<std::string> launched;
};

class OpenerCommandsTest : public ::testing::Test {
 protected:
  OpenerCommandsTest()
      : launcher(std::make_shared<RecordingLauncher>()),
        dispatcher(bridge::Permissions("main", test::kPageOrigin, "starvane.example")) {
    register_opener_commands(dispatcher, launcher);
  }
  bridge::Reply call(std::string command, bridge::Json args) {
    return test::call_and_wait(dispatcher, test::main_page(), std::move(command), std::move(args));
  }

  std::shared_ptr<RecordingLauncher> launcher;
  bridge::Dispatcher dispatcher;
};

TEST_F(OpenerCommandsTest, OnlyUrlsInTheOpenerScopeReachTheDesktop) {
  struct Case {
    bridge::Json args;
    const char* failure;  // null when the URL is handed on
  };
  for (const Case& c : {
           Case{{{"url", "https://starvane.example/settings"}}, nullptr},
           Case{{{"url", "http://anything.test/x"}, {"with", nullptr}}, nullptr},
           Case{{{"url", "mailto:pilot@starvane.example"}}, nullptr},
           Case{{{"url", "tel:+15550100"}}, "no handler for tel"},
           Case{{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
           Case{{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
           Case{{{"url", "https://x.test/"}, {"with", "/bin/sh"}},
                "Not allowed to open url https://x.test/ with /bin/sh"},
           Case{{{"url", 7}}, "invalid argument `url`: expected a string, found an integer"},
           Case{bridge::Json::object(), "missing required argument `url`"},
       }) {
    auto reply = call("plugin:opener|open_url", c.args);
    if (c.failure) {
      ASSERT_FALSE(reply.ok()) << c.args.dump();
      EXPECT_EQ(reply.error().message, c.failure);
    } else {
      ASSERT_TRUE(reply.ok()) << c.args.dump();
      EXPECT_TRUE(std::get<bridge::Json>(*reply).is_null());
    }
  }
  EXPECT_EQ(launcher->launched,
            (std::vector<std::string>{"https://starvane.example/settings", "http://anything.test/x",
                                      "mailto:pilot@starvane.example", "tel:+15550100"}));
}

TEST_F(OpenerCommandsTest, MailLinksKeepOnlyTheAddressSubjectAndBody) {
  const std::pair<const char*, const char*> cases[] = {
      {"mailto:ops@starvane.example?attach=/etc/passwd", "mailto:ops@starvane.example"},
      {"mailto:ops@starvane.example?subject=Hi%20there&attach=%2Fetc%2Fpasswd&body=x%26attach%3D1",
       "mailto:ops@starvane.example?subject=Hi%20there&body=x%26attach%3D1"},
      {"mailto:a@x.test?cc=b@x.test&BCC=c@x.test&Body=hello&SUBJECT=s#frag",
       "mailto:a@x.test?Body=hello&SUBJECT=s"},
      {"mailto:a@x.test?%61ttach=/etc/passwd&subject=one&subject=two&attach",
       "mailto:a@x.test?subject=one"},
      {"mailto:?body=just%20text", "mailto:?body=just%20text"},
      {"mailto:a@x.test?", "mailto:a@x.test"},
      {"https://x.test/?attach=1", "https://x.test/?attach=1"},
  };
  for (const auto& [url, handed_on] : cases) {
    ASSERT_TRUE(call("plugin:opener|open_url", {{"url", url}}).ok()) << url;
    EXPECT_EQ(launcher->launched.back(), handed_on) << url;
  }
}

TEST_F(OpenerCommandsTest, RevealingFilesIsNotSupported) {
  auto reply = call("plugin:opener|reveal_item_in_dir", {{"path", "/home"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message, "not supported");
}

}  // namespace
}  // namespace sv::opener
