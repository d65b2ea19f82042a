// What the cookie jar writes to its file: only lines that libcurl reads back as the cookies they
// were written from.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "http/cookie_jar.h"
#include "http/cookie_line.h"
#include "http/curl_handles.h"
#include "support/http_fixture.h"
#include "support/loopback_server.h"
#include "support/scratch.h"

namespace sv::test {
namespace {

class CookieFileTest : public ::testing::Test {
 protected:
  CookieFileTest()
      : server([](const ServedRequest& request, ServerReply& reply) {
          if (request.target == "/odd-paths") {
            // libcurl matches each as "/"; written as they are, they would not read back.
            return reply.send(200, {{"Set-Cookie", "a=1; Path=TRUE"},
                                    {"Set-Cookie", "b=2; Path="},
                                    {"Set-Cookie", "c=3; Path=FALSE; Max-Age=3600"},
                                    {"Set-Cookie", "d=4; Path=relative"}});
          }
          reply.send(200, {});
        }) {}

  std::vector<std::string> cookies_sent_to(const std::string& path) {
    EXPECT_TRUE(http.request(request_config("GET", server.url(path))).ok());
    return server.requests().back().values("cookie");
  }

  HttpFixture http;
  LoopbackServer server;
};

TEST_F(CookieFileTest, CookiesWithPathsTheFileCannotSpellComeBackAfterARestart) {
  ASSERT_TRUE(http.request(request_config("GET", server.url("/odd-paths"))).ok());
  auto sorted_cookies = [&] {
    auto sent = cookies_sent_to("/anywhere");
    if (sent.size() != 1) return std::vector<std::string>{};
    std::vector<std::string> names;
    std::istringstream in(sent.front());
    for (std::string cookie; std::getline(in >> std::ws, cookie, ';');) names.push_back(cookie);
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> all{"a=1", "b=2", "c=3", "d=4"};
  EXPECT_EQ(sorted_cookies(), all);
  http.restart();
  EXPECT_EQ(sorted_cookies(), all);
}

// The jar writes a line only when libcurl's reader makes of it the cookie that libcurl listed, so
// it mirrors that reader; here the mirror is held against the linked libcurl, line by line.
TEST(CookieJarFile, LinesAreReadAsLibcurlReadsThem) {
  http::ensure_curl_initialised();
  ScratchFolder folder;
  auto libcurl_reads = [&](const std::string& line) -> std::optional<std::string> {
    write_bytes(folder / "jar", line + "\n");
    http::CurlEasyPtr easy(curl_easy_init());
    const std::u8string name = (folder / "jar").u8string();
    const std::string utf8_name(name.begin(), name.end());
    curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, utf8_name.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "RELOAD");
    curl_slist* raw = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &raw);
    http::CurlSlistPtr listed(raw);
    if (!listed) return std::nullopt;
    EXPECT_EQ(listed->next, nullptr);
    return std::string(listed->data);
  };
  const std::string tail = "\t/\tFALSE\t0\tn\tv";
  const std::string plain = "example.com\tFALSE" + tail;
  const std::string none;
  struct Case {
    std::string line;
    std::string read_as;  // as libcurl lists it; empty when it reads no cookie
  };
  const std::vector<Case> cases{
      {plain, plain},
      {".example.com\tTRUE\t/p\tTRUE\t4102444800\tn\tv",
       ".example.com\tTRUE\t/p\tTRUE\t4102444800\tn\tv"},
      // One leading dot is dropped; subdomains put one back when listing.
      {"..example.com\tTRUE" + tail, ".example.com\tTRUE" + tail},
      {".example.com\tFALSE" + tail, plain},
      {".\tTRUE" + tail, ".\tTRUE" + tail},
      {"  example.com\tFALSE" + tail, plain},
      {"\tFALSE" + tail, "FALSE\tFALSE" + tail},
      {"#HttpOnly_example.com\tFALSE" + tail, "#HttpOnly_example.com\tFALSE" + tail},
      {" #HttpOnly_example.com\tFALSE" + tail, "#HttpOnly_example.com\tFALSE" + tail},
      {"#example.com\tFALSE" + tail, none},
      {"#HttpOnly_#example.com\tFALSE" + tail, none},
      {"set-cookie:example.com\tFALSE" + tail, none},
      {plain + "\r", plain},
      {plain + "\rw", plain},
      {plain + std::string("\0w", 2), none},
      // Runs of tabs are one separator, and a path that reads as a truth value is a missing one.
      {"example.com\tFALSE\t\tFALSE\t0\tn\tv", plain},
      {"example.com\tFALSE\tTRUE\t0\tn\tv", "example.com\tFALSE\t/\tTRUE\t0\tn\tv"},
      {"example.com\tFALSE\tFALSE\t0\tn\tv", plain},
      {"example.com\tFALSE\ttrue\tFALSE\t0\tn\tv", "example.com\tFALSE\ttrue\tFALSE\t0\tn\tv"},
      {"example.com\tFALSE\t/\tFALSE\t0\tn", "example.com\tFALSE\t/\tFALSE\t0\tn\t"},
      {"example.com\tFALSE\t/\tFALSE\t0\t\tv", "example.com\tFALSE\t/\tFALSE\t0\tv\t"},
      {"example.com\tFALSE\t/\tFALSE\t0", none},
      {plain + "\tw", none},
      {plain + "\t", plain},
      {"example.com\tTrue\t/\ttrue\t0\tn\tv", ".example.com\tTRUE\t/\tTRUE\t0\tn\tv"},
      // Expiry: strtoll's digits after blanks and an optional "+"; no "-", no overflow, not past.
      {"example.com\tFALSE\t/\tFALSE\t+4102444800\tn\tv",
       "example.com\tFALSE\t/\tFALSE\t4102444800\tn\tv"},
      {"example.com\tFALSE\t/\tFALSE\t 4102444800x\tn\tv",
       "example.com\tFALSE\t/\tFALSE\t4102444800\tn\tv"},
      {"example.com\tFALSE\t/\tFALSE\t-1\tn\tv", none},
      {"example.com\tFALSE\t/\tFALSE\t+-1\tn\tv", none},
      {"example.com\tFALSE\t/\tFALSE\tsoon\tn\tv", none},
      {"example.com\tFALSE\t/\tFALSE\t99999999999999999999\tn\tv", none},
      {"example.com\tFALSE\t/\tFALSE\t1\tn\tv", none},
      // Name prefixes, in any case, that the cookie must live up to.
      {"example.com\tFALSE\t/\tFALSE\t0\t__Secure-n\tv", none},
      {"example.com\tFALSE\t/\tFALSE\t0\t__secure-n\tv", none},
      {"example.com\tFALSE\t/\tTRUE\t0\t__Secure-n\tv",
       "example.com\tFALSE\t/\tTRUE\t0\t__Secure-n\tv"},
      {"example.com\tFALSE\t/\tTRUE\t0\t__Host-n\tv",
       "example.com\tFALSE\t/\tTRUE\t0\t__Host-n\tv"},
      {".example.com\tTRUE\t/\tTRUE\t0\t__Host-n\tv", none},
      {"example.com\tFALSE\t/x\tTRUE\t0\t__Host-n\tv", none},
      // The reader's buffer takes lines of up to 4998 bytes before their end.
      {plain + std::string(4998 - plain.size(), 'v'),
       plain + std::string(4998 - plain.size(), 'v')},
      {plain + std::string(4999 - plain.size(), 'v'), none},
  };
  const std::int64_t now = std::time(nullptr);
  for (const auto& [line, read_as] : cases) {
    SCOPED_TRACE(line.substr(0, 80));
    auto expected = read_as.empty() ? std::nullopt : std::optional(read_as);
    EXPECT_EQ(libcurl_reads(line), expected);
    auto mirrored = http::read_cookie_line(line, now);
    EXPECT_EQ(mirrored ? std::optional(http::format_cookie_line(*mirrored)) : std::nullopt,
              expected);
  }
}

// Cookies libcurl holds (here made by a hand-edited jar, "Set-Cookie:" lines included) are saved
// as lines that read back as themselves, or not at all; saving what was read changes nothing.
TEST(CookieJarFile, SavedLinesReadBackAsTheCookiesTheyWereSavedFrom) {
  ScratchFolder folder;
  auto saved_from = [&](const std::string& content) {
    write_bytes(folder / ".cookies", content);
    auto jar = http::CookieJar::open(folder.path());
    EXPECT_TRUE(jar.ok() && (*jar)->save().ok());
    std::vector<std::string> lines;
    std::istringstream in(read_bytes(folder / ".cookies"));
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("# Netscape")) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::string kept = "127.0.0.1\tFALSE\t/\tFALSE\t0\tkept\tyes";
  struct Case {
    std::string jar;
    std::vector<std::string> saved;  // besides `kept`
  };
  const std::vector<Case> cases{
      // Paths libcurl matches as "/" but that would read back as a truth value or nothing.
      {"Set-Cookie: n=v; Domain=example.com; Path=TRUE", {".example.com\tTRUE\t/\tFALSE\t0\tn\tv"}},
      {"Set-Cookie: n=v; Domain=example.com; Path=FALSE",
       {".example.com\tTRUE\t/\tFALSE\t0\tn\tv"}},
      {"Set-Cookie: n=v; Domain=example.com; Path=", {".example.com\tTRUE\t/\tFALSE\t0\tn\tv"}},
      {"Set-Cookie: n=v; Domain=example.com; Path=here", {".example.com\tTRUE\t/\tFALSE\t0\tn\tv"}},
      {"Set-Cookie: n=v; Domain=example.com; Path=\"/quoted\"",
       {".example.com\tTRUE\t\"/quoted\"\tFALSE\t0\tn\tv"}},
      {"Set-Cookie: n=; Domain=example.com", {".example.com\tTRUE\t/\tFALSE\t0\tn\t"}},
      // Domains that would read back as a header, with a blank lost, or as another domain.
      {".Set-Cookie:x\tFALSE\t/\tFALSE\t0\tn\tv", {}},
      {". x\tFALSE\t/\tFALSE\t0\tn\tv", {}},
      {"..x\tFALSE\t/\tFALSE\t0\tn\tv", {}},
      {"#HttpOnly_.\tFALSE\t/\tFALSE\t0\tn\tv", {}},
      // Two cookies that libcurl keeps apart but would read back as one: one line, not two.
      {"..example.com\tTRUE\t/\tFALSE\t0\tn\tv\nexample.com\tTRUE\t/\tFALSE\t0\tn\tw",
       {".example.com\tTRUE\t/\tFALSE\t0\tn\tw"}},
      {"example.com\tFALSE\t/\tFALSE\t0\tn\tv\nexample.com\tFALSE\tFALSE\t0\tn\tw",
       {"example.com\tFALSE\t/\tFALSE\t0\tn\tw"}},
  };
  for (const auto& [jar, saved] : cases) {
    SCOPED_TRACE(jar);
    auto first = saved_from(jar + "\n" + kept + "\n");
    auto expected = saved;
    expected.push_back(kept);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(first, expected);
    std::string again;
    for (const auto& line : first) again += line + "\n";
    EXPECT_EQ(saved_from(again), first);
  }
}

}  // namespace
}  // namespace sv::test
