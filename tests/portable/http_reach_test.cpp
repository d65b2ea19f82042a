#include <gtest/gtest.h>

#include <string>

#include "http/scope.h"
#include "support/http_fixture.h"
#include "support/loopback_server.h"

namespace sv::test {
namespace {

// 127.0.0.2 is outside the scope: whatever the URL says, its server must never see a connection.
class HttpReachTest : public ::testing::Test {
 protected:
  HttpReachTest()
      : inside(
            [](const ServedRequest& request, ServerReply& reply) { serve_inside(request, reply); }),
        outside([](const ServedRequest&, ServerReply& reply) { reply.send(200, {}, "breached"); },
                "127.0.0.2") {}

  static void serve_inside(const ServedRequest& request, ServerReply& reply) {
    constexpr std::string_view kRedirect = "/redirect?to=";
    if (request.target.starts_with(kRedirect)) {
      return reply.send(302, {{"Location", request.target.substr(kRedirect.size())}});
    }
    reply.send(200, {}, "inside");
  }

  std::string port_out() const { return std::to_string(outside.port()); }
  std::string port_in() const { return std::to_string(inside.port()); }

  HttpFixture http;
  LoopbackServer inside;
  LoopbackServer outside;
};

TEST_F(HttpReachTest, NoSpellingOfAnOutsideHostConnects) {
  const std::string out = port_out();
  for (const std::string& url : {
           "http://127.0.0.2:" + out + "/",
           "http://0x7f.0.0.2:" + out + "/",
           "http://0177.0.0.2:" + out + "/",
           "http://2130706434:" + out + "/",
           "http://127.0.0.1:" + port_in() + "@127.0.0.2:" + out + "/",
           "http://localhost\\@127.0.0.2:" + out + "/",
           "http://127.0.0.1%40127.0.0.2:" + out + "/",
           "http://[::ffff:127.0.0.2]:" + out + "/",
       }) {
    auto head = http.request(request_config("GET", url));
    EXPECT_FALSE(head.ok()) << url;
  }
  EXPECT_EQ(outside.connections(), 0);
}

TEST_F(HttpReachTest, RedirectsOutOfScopeAreRefusedBeforeConnecting) {
  const std::string out = port_out();
  struct Case {
    std::string location;
    std::string refused;
  };
  for (const Case& c : {
           Case{"http://127.0.0.2:" + out + "/x", "http://127.0.0.2:" + out + "/x"},
           Case{"http://0x7f.0.0.2:" + out + "/", "http://127.0.0.2:" + out + "/"},
           Case{"//127.0.0.2:" + out + "/", "http://127.0.0.2:" + out + "/"},
           Case{"http://user@127.0.0.2:" + out + "/", "http://user@127.0.0.2:" + out + "/"},
           Case{"file:///etc/passwd", "file:///etc/passwd"},
           Case{"ftp://127.0.0.2:" + out + "/", "ftp://127.0.0.2:" + out + "/"},
       }) {
    auto head = http.request(request_config("GET", inside.url("/redirect?to=" + c.location)));
    ASSERT_FALSE(head.ok()) << c.location;
    EXPECT_EQ(head.error().message, std::string(http::kOutOfScope) + c.refused);
  }
  EXPECT_EQ(outside.connections(), 0);

  // The same road inside the scope is followed.
  auto followed = http.request(
      request_config("GET", inside.url("/redirect?to=http://2130706433:" + port_in() + "/landed")));
  ASSERT_TRUE(followed.ok()) << followed.error().message;
  EXPECT_EQ((*followed)["url"], inside.url("/landed"));
}

TEST_F(HttpReachTest, ProxiesOutsideTheScopeAreRefused) {
  bridge::Json config = request_config("GET", inside.url());
  config["proxy"] = {{"all", {{"url", "http://127.0.0.2:" + port_out()}}}};
  auto head = http.request(config);
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().message,
            std::string(http::kOutOfScope) + "http://127.0.0.2:" + port_out());
  config["proxy"] = {{"http", "socks5://127.0.0.1:1080"}};
  EXPECT_FALSE(http.request(config).ok());
  EXPECT_EQ(outside.connections(), 0);
}

}  // namespace
}  // namespace sv::test
