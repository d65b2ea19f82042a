#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "http/cookie_jar.h"
#include "support/http_fixture.h"
#include "support/loopback_server.h"
#include "support/private_access.h"
#include "support/scratch.h"

namespace sv::test {
namespace {

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class HttpCookieTest : public ::testing::Test {
 protected:
  HttpCookieTest()
      : server([](const ServedRequest& request, ServerReply& reply) {
          if (request.target == "/login") {
            return reply.send(200, {{"Set-Cookie", "session=abc123; Path=/; HttpOnly"},
                                    {"Set-Cookie", "theme=dark; Max-Age=3600"}});
          }
          reply.send(200, {});
        }) {}

  std::vector<std::string> cookies_sent_to(
      const std::string& path, std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto head = http.request(request_config("GET", server.url(path), std::move(headers)));
    EXPECT_TRUE(head.ok());
    return server.requests().back().values("cookie");
  }

  HttpFixture http;
  LoopbackServer server;
};

TEST_F(HttpCookieTest, JarIsPrivateAndStartsEmpty) {
  auto file = http.folder() / ".cookies";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(only_user_can_access(file));
  EXPECT_TRUE(only_user_can_access(http.folder()));
  EXPECT_TRUE(cookies_sent_to("/").empty());
}

TEST_F(HttpCookieTest, SetCookieIsStoredSentBackAndSurvivesARestart) {
  ASSERT_TRUE(http.request(request_config("GET", server.url("/login"))).ok());
  // On disk before the page has seen the response.
  auto file = http.folder() / ".cookies";
  EXPECT_NE(file_text(file).find("abc123"), std::string::npos);
  EXPECT_TRUE(only_user_can_access(file));

  // The page's own Cookie header never reaches the network; the jar's does.
  EXPECT_EQ(cookies_sent_to("/next", {{"cookie", "forged=1"}}),
            std::vector<std::string>{"session=abc123; theme=dark"});

  http.restart();
  EXPECT_EQ(cookies_sent_to("/after-restart"),
            std::vector<std::string>{"session=abc123; theme=dark"});
  // Only the jar itself is left in the folder: every write replaced it whole.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(http.folder())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{".cookies"});
}

TEST_F(HttpCookieTest, DamagedOrLooseJarFileIsReadSafely) {
  auto file = http.folder() / ".cookies";
  // Written while the companion is not running; it would write its own jar over it at exit.
  http.service()->shutdown();
  {
    std::ofstream out(file, std::ios::trunc);
    out << "# Netscape HTTP Cookie File\n"
        << "garbage line without tabs\n"
        << "\t\t\t\n"
        << "127.0.0.1\tFALSE\t/\tFALSE\t0\tkept\tyes\n"
        << std::string(300, '\xff') << "\n";
  }
  open_to_everyone(file);
  http.restart();
  EXPECT_TRUE(only_user_can_access(file));
  EXPECT_EQ(cookies_sent_to("/"), std::vector<std::string>{"kept=yes"});
}

// Found by the cookie jar fuzz target: a jar the companion wrote must read back as the same jar.
TEST(CookieJarFile, WrittenJarReadsBackUnchanged) {
  ScratchFolder folder;
  auto saved_from = [&](const std::string& content) {
    write_bytes(folder / ".cookies", content);
    auto jar = http::CookieJar::open(folder.path());
    EXPECT_TRUE(jar.ok());
    EXPECT_TRUE(jar.ok() && (*jar)->save().ok());
    return read_bytes(folder / ".cookies");
  };
  for (const char* domain : {".", "#HttpOnly_.", ".#x", ". #x", "..x"}) {
    SCOPED_TRACE(domain);
    std::string first = saved_from(std::string(domain) +
                                   "\tFALSE\t/\tFALSE\t0\tlost\tx\n"
                                   "127.0.0.1\tFALSE\t/\tFALSE\t0\tkept\tyes\n");
    EXPECT_NE(first.find("kept\tyes"), std::string::npos);
    EXPECT_EQ(saved_from(first), first);
  }
}

}  // namespace
}  // namespace sv::test
