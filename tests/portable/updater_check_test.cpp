// The check and the download against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <functional>

#include "support/loopback_server.h"
#include "support/minisign_files.h"
#include "support/scratch.h"
#include "updater/minisign.h"
#include "updater/transfer.h"
#include "updater/updater.h"

namespace sv::updater {
namespace {

using test::base64;
using test::LoopbackServer;
using test::ServedRequest;
using test::ServerReply;

// The updater replaces the three names in double braces before it sends the request; the tests
// compare the finished path with what the server received.
const char* kEndpoint = "/desktop/update/{{target}}/{{arch}}/{{current_version}}";

// The empty default key is enough for tests that only check, since a manifest's signature is not
// verified there; download tests pass a real key. The kind deb makes the updater prefer the entry
// linux-x86_64-deb to linux-x86_64.
Updater updater_for(const LoopbackServer& server, std::string public_key = "",
                    std::string kind = "deb") {
  return Updater({.endpoints = {server.url(kEndpoint)},
                  .current_version = "0.2.0",
                  .target = "linux",
                  .installer_kind = std::move(kind),
                  .public_key = std::move(public_key)},
                 nullptr);
}

// A missing header gives an empty string, so a comparison fails with a message instead of reading
// past an empty list.
std::string header(const ServedRequest& request, std::string_view name) {
  auto values = request.values(name);
  return values.empty() ? "" : values[0];
}

// Status 204 is a success without an update: the result is ok and the optional inside it is empty.
// The options name no architecture, so x86_64 in the path comes from the updater itself.
TEST(UpdateCheckTest, NoContentMeansNoUpdate) {
  LoopbackServer server([](const ServedRequest&, ServerReply& reply) { reply.send(204, {}); });
  auto found = updater_for(server).check();
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_FALSE(*found);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/desktop/update/linux/x86_64/0.2.0");
  EXPECT_EQ(header(requests[0], "user-agent"), "starvane-companion-updater/0.2.0");
  EXPECT_EQ(header(requests[0], "accept"), "application/json");
}

TEST(UpdateCheckTest, OffersOnlyAGreaterVersionWithADownloadForThisBuild) {
  std::string manifest;
  // The handler holds manifest by reference, so a new text put there between two checks is what
  // the next request gets.
  LoopbackServer server([&](const ServedRequest&, ServerReply& reply) {
    reply.send(200, {{"Content-Type", "application/json"}}, manifest);
  });
  // Both urls point at port 1, where nothing has to listen, because check reads them and does not
  // fetch them.
  auto with_version = [](const std::string& version) {
    return R"({"version":")" + version + R"(","notes":"New","pub_date":"2026-03-01T12:00:00Z",
      "platforms":{"linux-x86_64":{"url":"http://127.0.0.1:1/plain","signature":"s"},
                   "linux-x86_64-deb":{"url":"http://127.0.0.1:1/deb","signature":"s"}}})";
  };
  // A pre-release comes before its own release: 0.2.0-rc.1 is older than the running 0.2.0, while
  // 0.2.1-beta.1 is newer. A leading v does not disturb the comparison.
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {{"v0.3.0", true},
               {"0.2.0", false},
               {"0.2.1-beta.1", true},
               {"0.2.0-rc.1", false},
               {"0.1.9", false}};
  for (const auto& c : cases) {
    manifest = with_version(c.version);
    auto found = updater_for(server).check();
    ASSERT_TRUE(found.ok()) << c.version << ": " << found.error().message;
    EXPECT_EQ(found->has_value(), c.offered) << c.version;
  }

  manifest = with_version("v0.3.0");
  auto update = updater_for(server).check();
  ASSERT_TRUE(update.ok() && *update);
  // The v is stripped from version, while raw keeps the value as it was sent.
  EXPECT_EQ((*update)->version, "0.3.0");
  EXPECT_EQ((*update)->current_version, "0.2.0");
  EXPECT_EQ((*update)->date, "2026-03-01T12:00:00Z");
  EXPECT_EQ((*update)->notes, "New");
  EXPECT_EQ((*update)->raw["version"], "v0.3.0");
  EXPECT_EQ((*update)->download.url, "http://127.0.0.1:1/deb");
  // A source build has no kind and takes the plain platform's download.
  EXPECT_EQ((*updater_for(server, "", "").check())->download.url, "http://127.0.0.1:1/plain");
}

TEST(UpdateCheckTest, FailsWithoutAUsableManifest) {
  std::string manifest;
  int status = 200;
  LoopbackServer server(
      [&](const ServedRequest&, ServerReply& reply) { reply.send(status, {}, manifest); });
  // A check that succeeds against expectation returns a text that matches none of the messages
  // below, so the test fails without reading an error that is not there.
  auto failure = [&] {
    auto found = updater_for(server).check();
    return found.ok() ? std::string("no failure") : found.error().message;
  };
  // No download for this platform fails even when the version is not newer.
  manifest = R"({"version":"0.1.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})";
  EXPECT_NE(failure().find("no download for this platform"), std::string::npos);
  // Month 13 does not exist, and a bad date fails the whole check instead of being left out.
  manifest = R"({"version":"0.3.0","pub_date":"2024-13-01T00:00:00Z","url":"u","signature":"s"})";
  EXPECT_NE(failure().find("pub_date"), std::string::npos);
  status = 500;
  EXPECT_EQ(failure(), "no update endpoint answered with a valid release");

  int port = 0;
  {
    // This server lives only long enough to get a port. It is gone at the closing brace, so the
    // updater below meets a port without a listener, and the error names the address instead of
    // giving the general text above.
    LoopbackServer gone([](const ServedRequest&, ServerReply& reply) { reply.hang_up(); });
    port = gone.port();
  }
  Updater unreachable({.endpoints = {"http://127.0.0.1:" + std::to_string(port) + kEndpoint},
                       .current_version = "0.2.0"},
                      nullptr);
  auto found = unreachable.check();
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().message.find("cannot fetch http://127.0.0.1:"), std::string::npos);
}

// An answer larger than any manifest ends the transfer, by its announced size before any of it
// arrives (the server here never sends what it announces) or as it grows past the bound.
TEST(UpdateCheckTest, RefusesAnAnswerLargerThanAnyManifest) {
  // The notes alone are 300 KiB, over the 256 KiB bound, and the JSON is complete, so its size is
  // the reason left to refuse it.
  const std::string huge = R"({"version":"0.3.0","url":"u","signature":"s","notes":")" +
                           std::string(300 << 10, 'n') + "\"}";
  const std::function<void(ServerReply&)> answers[] = {
      [](ServerReply& reply) { reply.send_announced(200, {}, 1ull << 40); },
      [&](ServerReply& reply) {
        reply.start_chunks(200, {});
        // At 4096 bytes a chunk, 64 chunks make exactly 256 KiB and the 65th goes past it.
        for (std::size_t at = 0; at < huge.size(); at += 4096) reply.chunk(huge.substr(at, 4096));
        reply.end_chunks();
      },
  };
  for (const auto& answer : answers) {
    LoopbackServer server([&](const ServedRequest&, ServerReply& reply) { answer(reply); });
    auto found = updater_for(server).check();
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().message, "the updater response is larger than 256 KiB");
  }
}

// The braces are recognised as written and as %7B and %7D in either letter case. bundle_type is
// filled from the last argument, deb.
TEST(UpdateCheckTest, FillsInTheEndpointAlsoWhenPercentEncoded) {
  EXPECT_EQ(expand_endpoint("http://h/u/{{target}}/%7B%7Barch%7D%7D/{{current_version}}?"
                            "k=%7b%7bbundle_type%7d%7d",
                            "0.2.0", "linux", "x86_64", "deb"),
            "http://h/u/linux/x86_64/0.2.0?k=deb");
}

// The options set the target, so the Windows choice can be tested on another system. The updater
// prefers the entry for its own installer kind, falls back to the plain platform, and does not
// take another kind: with only an msi entry the nsis build fails.
TEST(UpdateCheckTest, AWindowsBuildAsksForItsTargetAndTakesItsOwnEntry) {
  std::string platforms;
  LoopbackServer server([&](const ServedRequest&, ServerReply& reply) {
    reply.send(200, {{"Content-Type", "application/json"}},
               R"({"version":"0.3.0","platforms":)" + platforms + "}");
  });
  Updater nsis_build({.endpoints = {server.url(kEndpoint)},
                      .current_version = "0.2.0",
                      .target = "windows",
                      .installer_kind = "nsis"},
                     nullptr);
  struct Case {
    const char* platforms;
    const char* url;  // null: the check fails
  } cases[] = {
      {R"({"windows-x86_64":{"url":"http://127.0.0.1:1/plain","signature":"s"},
           "windows-x86_64-nsis":{"url":"http://127.0.0.1:1/nsis","signature":"s"}})",
       "http://127.0.0.1:1/nsis"},
      {R"({"windows-x86_64":{"url":"http://127.0.0.1:1/plain","signature":"s"},
           "linux-x86_64-deb":{"url":"http://127.0.0.1:1/deb","signature":"s"}})",
       "http://127.0.0.1:1/plain"},
      {R"({"windows-x86_64-msi":{"url":"http://127.0.0.1:1/msi","signature":"s"}})", nullptr},
  };
  for (const auto& c : cases) {
    platforms = c.platforms;
    auto found = nsis_build.check();
    if (!c.url) {
      ASSERT_FALSE(found.ok());
      // The message names both keys it looked for, the installer's own before the plain one, so a
      // faulty manifest can be told from its text.
      EXPECT_EQ(found.error().message,
                "the updater response has no download for this platform (looked for "
                "`windows-x86_64-nsis`, `windows-x86_64`)");
      continue;
    }
    ASSERT_TRUE(found.ok()) << found.error().message;
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->download.url, c.url);
  }
  // The installer kind has no place in this endpoint, so it affects the choice of entry and not
  // the request.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.target, "/desktop/update/windows/x86_64/0.2.0");
  }
}

// Holds one signed build shared by the download tests. The key pair, the 1000-byte build and its
// signature are made once for the suite because the tests do not change them; the recorder members
// belong to the fixture object, which googletest makes anew for each test, so they start empty.
class UpdateDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::ScratchFolder>();
    // The order matters: signing reads the secret key and the build from disk, so both must be
    // written first. The public key and the signature are then kept as base64 of their whole
    // files, the form in which the updater gets them.
    test::make_minisign_keys(*dir_ / "k.pub", *dir_ / "k.key");
    build_ = std::string(1000, 'b');
    test::write_bytes(*dir_ / "build", build_);
    test::minisign_sign(*dir_ / "k.key", *dir_ / "build", *dir_ / "build.minisig");
    key_ = base64(test::read_bytes(*dir_ / "k.pub"));
    signature_ = base64(test::read_bytes(*dir_ / "build.minisig"));
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // Makes by hand what a check would have found, so the download tests need no manifest.
  Update update_at(const LoopbackServer& server) {
    return {.download = {.url = server.url("/build"), .signature = signature_}};
  }

  // What the events reported, in order.
  std::vector<std::string> seen;
  std::size_t received = 0;
  DownloadEvents events{
      .started =
          [this](std::optional<std::uint64_t> total) {
            seen.push_back("Started " + (total ? std::to_string(*total) : std::string("null")));
          },
      .progress =
          [this](std::size_t piece) {
            // Pieces in a row are kept as one entry, since how the body is split on arrival is not
            // fixed; received still adds them all up. Calling back() needs a list that is not
            // empty, so started must be reported before the first piece.
            if (seen.back() != "Progress") seen.push_back("Progress");
            received += piece;
          },
      .finished = [this] { seen.push_back("Finished"); },
  };

  static inline std::unique_ptr<test::ScratchFolder> dir_;
  static inline std::string build_, key_, signature_;
};

TEST_F(UpdateDownloadTest, ReportsProgressAndHandsOverOnlyVerifiedBytes) {
  LoopbackServer server([](const ServedRequest&, ServerReply& reply) {
    reply.send(200, {{"Content-Type", "application/octet-stream"}}, build_);
  });
  auto bytes = updater_for(server, key_).download(update_at(server), events);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  EXPECT_EQ(*bytes, build_);
  EXPECT_EQ(seen, (std::vector<std::string>{"Started 1000", "Progress", "Finished"}));
  EXPECT_EQ(received, 1000u);
  auto requests = server.requests();
  EXPECT_EQ(header(requests.at(0), "accept"), "application/octet-stream");
  EXPECT_EQ(header(requests.at(0), "user-agent"), "starvane-companion-updater/0.2.0");
}

TEST_F(UpdateDownloadTest, WithoutALengthTheTotalIsUnknown) {
  LoopbackServer server([](const ServedRequest&, ServerReply& reply) {
    reply.start_chunks(200, {});
    // The pieces are 333, 333, 333 and 1 bytes, sent chunked and so without a Content-Length.
    for (std::size_t at = 0; at < build_.size(); at += 333) reply.chunk(build_.substr(at, 333));
    reply.end_chunks();
  });
  auto bytes = updater_for(server, key_).download(update_at(server), events);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  EXPECT_EQ(seen.front(), "Started null");
  EXPECT_EQ(received, 1000u);
}

TEST_F(UpdateDownloadTest, RefusesAFailedStatusOrAChangedBuild) {
  LoopbackServer missing(
      [](const ServedRequest&, ServerReply& reply) { reply.send(404, {}, "no"); });
  auto bytes = updater_for(missing, key_).download(update_at(missing), events);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error().message, "Download request failed with status: 404");
  // A failed status is refused before started is reported, so the error body does not show up as a
  // download.
  EXPECT_TRUE(seen.empty());

  LoopbackServer tampered([](const ServedRequest&, ServerReply& reply) {
    std::string changed = build_;
    // One byte differs and the length stays 1000, so it takes the signature to notice the change.
    changed[500] = 'X';
    reply.send(200, {}, changed);
  });
  bytes = updater_for(tampered, key_).download(update_at(tampered), events);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error().message, "the update's signature does not match its contents");
}

// The download is held in memory until its signature is checked: one larger than the bound is
// refused, up front when its size is announced, and as it grows past the bound otherwise.
TEST_F(UpdateDownloadTest, RefusesADownloadLargerThanTheBound) {
  struct Case {
    const char* what;
    std::uint64_t bound;
    std::function<void(ServerReply&)> answer;
    bool announced;
  };
  // The first case announces 513 MiB but sends two bytes, so the refusal must come from the
  // header. The second announces 1000 bytes against a bound of 999. In the third, three chunks of
  // 333 add up to exactly 999 and are still within the bound; the last single byte goes over it.
  const Case cases[] = {
      {"announced beyond the default bound", 512ull << 20,
       [](ServerReply& reply) { reply.send_announced(200, {}, 513ull << 20, "PK"); }, true},
      {"announced one byte over", 999, [](ServerReply& reply) { reply.send(200, {}, build_); },
       true},
      {"unannounced, growing past it", 999,
       [](ServerReply& reply) {
         reply.start_chunks(200, {});
         for (std::size_t at = 0; at < build_.size(); at += 333) {
           reply.chunk(build_.substr(at, 333));
         }
         reply.end_chunks();
       },
       false},
  };
  for (const Case& c : cases) {
    LoopbackServer server([&](const ServedRequest&, ServerReply& reply) { c.answer(reply); });
    // No endpoint is given, since download takes its address from the update.
    Updater bounded({.current_version = "0.2.0", .public_key = key_, .max_download_bytes = c.bound},
                    nullptr);
    // One recorder serves all the cases, so what the case before left must go, or the checks below
    // would count it.
    seen.clear();
    received = 0;
    auto bytes = bounded.download(update_at(server), events);
    ASSERT_FALSE(bytes.ok()) << c.what;
    EXPECT_EQ(bytes.error().message, "the update download is larger than " +
                                         std::string(c.bound == 999 ? "999 bytes" : "512 MiB"))
        << c.what;
    // Nothing past the bound reaches the page's progress, and nothing at all when it was announced.
    EXPECT_LE(received, c.bound) << c.what;
    if (c.announced) EXPECT_TRUE(seen.empty()) << c.what;
  }
  // The bound itself is allowed.
  LoopbackServer exact(
      [](const ServedRequest&, ServerReply& reply) { reply.send(200, {}, build_); });
  // The build is exactly 1000 bytes, and its real key and signature let the download pass the
  // signature check as well.
  Updater bounded({.current_version = "0.2.0", .public_key = key_, .max_download_bytes = 1000},
                  nullptr);
  EXPECT_TRUE(bounded.download(update_at(exact), events).ok());
}

// Text that is not one or more digits after the optional plus gives an empty result, which keeps a
// valid 0 apart from a failure. The long row of nines does not fit in 64 bits and is refused
// instead of wrapping round to a smaller size.
TEST(ContentLengthTest, ReadsDigitsWithAnOptionalPlus) {
  EXPECT_EQ(parse_content_length("1000"), 1000u);
  EXPECT_EQ(parse_content_length("+1000"), 1000u);
  EXPECT_EQ(parse_content_length("0"), 0u);
  for (const char* bad : {"", "+", "-1", "1e3", "12 ", "0x10", "99999999999999999999999"}) {
    EXPECT_FALSE(parse_content_length(bad)) << bad;
  }
}

}  // namespace
}  // namespace sv::updater
