/*
 * Drives a PrivateOrigin through its serve call and checks the answers for the view's files, for
 * requests it refuses and for the bridge's byte path. The fixture builds a dispatcher, an endpoint
 * on top of it and the origin, and reads the session token out of the endpoint's page script so
 * tests can form byte path addresses. The endpoint is not attached at first: a test that needs the
 * bridge calls attach itself, and until then the byte path answers 503.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "assets/asset_table.h"
#include "bridge/endpoint.h"
#include "bridge/private_origin.h"
#include "support/main_loop.h"

namespace sv::bridge {
namespace {

constexpr const char* kOrigin = "starvane://localhost";
constexpr const char* kPage = "starvane://localhost/index.html";
constexpr const char* kPolicy = "default-src 'self'";

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
// A failed result becomes a default value, so a failure shows up later as a mismatch or an empty
// token instead of stopping here.
template <class T>
T or_empty(Result<T> result) {
  return result ? std::move(*result) : T{};
}

class PrivateOriginTest : public ::testing::Test {
 protected:
  PrivateOriginTest()
      : dispatcher(Permissions("main", kOrigin, "starvane.example")),
        endpoint(std::make_shared<Endpoint>(dispatcher,
                                            Endpoint::Settings{"starvane", "main", kOrigin})),
        origin(kPolicy) {
    std::smatch found;
    // Kept in a named string because the match results point into it until the token is copied
    // out.
    std::string script = or_empty(endpoint->page_script());
    // Without a match the token stays empty, and the byte path addresses built from it have an
    // empty segment.
    if (std::regex_search(script, found, std::regex(R"re("token":"([0-9a-f]+)")re"))) {
      token = found[1];
    }
  }

  // Every request gets exactly one answer.
  OriginResponse ask(std::string method, std::string path, std::optional<Bytes> body = {}) {
    std::optional<OriginResponse> answer;
    int answers = 0;
    // The callback writes to locals by reference, so this function has to wait for the answer
    // before it returns.
    origin.serve({std::move(method), std::move(path), {}, kPage, std::move(body)},
                 [&](OriginResponse response) {
                   ++answers;
                   answer = std::move(response);
                 });
    test::run_main_loop_until([&] { return answer.has_value(); });
    EXPECT_EQ(answers, 1);
    // If the wait ends with no answer, status 0 stands in for it; no test here expects 0, so the
    // caller's checks fail without reading an empty optional.
    return answer ? std::move(*answer) : plain_answer(0, "no answer");
  }

  // Must stay declared before endpoint, which is constructed from it: members are initialised in
  // declaration order.
  Dispatcher dispatcher;
  std::shared_ptr<Endpoint> endpoint;
  PrivateOrigin origin;
  std::string token;
};

TEST_F(PrivateOriginTest, TheViewsFilesWithThePolicyOnHtmlAlone) {
  const auto* index = assets::find_asset(assets::view_assets(), "/index.html");
  ASSERT_NE(index, nullptr);
  const std::string page = or_empty(assets::asset_contents(*index));
  const assets::AssetEntry* script = nullptr;
  for (const auto& entry : assets::view_assets()) {
    // Each match overwrites the last, so the final entry that is not HTML is used.
    if (!entry.mime_type.starts_with("text/html")) script = &entry;
  }
  ASSERT_NE(script, nullptr);

  for (const char* path : {"/", "", "/index.html"}) {
    OriginResponse answer = ask("GET", path);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(text_of(answer.body), page) << path;
    // The lower-case name here and the mixed-case one below must find the same header, so lookup
    // ignores case.
    ASSERT_NE(answer.header("content-type"), nullptr);
    EXPECT_TRUE(answer.header("Content-Type")->starts_with("text/html")) << path;
    ASSERT_NE(answer.header("Content-Security-Policy"), nullptr) << path;
    EXPECT_EQ(*answer.header("Content-Security-Policy"), kPolicy);
  }
  OriginResponse other = ask("GET", std::string(script->path));
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(text_of(other.body), or_empty(assets::asset_contents(*script)));
  EXPECT_EQ(*other.header("Content-Type"), script->mime_type);
  EXPECT_EQ(other.header("Content-Security-Policy"), nullptr);

  // HEAD: the same head, no body.
  OriginResponse head = ask("HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_NE(head.header("Content-Security-Policy"), nullptr);
}

// Whatever cannot be served is still answered, in plain text that says why.
TEST_F(PrivateOriginTest, EverythingElseGetsAPlainAnswer) {
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"a missing file", "GET", "/missing.js", 404, "/missing.js: no such file"},
      {"a folder", "GET", "/assets/", 404, "/assets/: no such file"},
      {"a write to a file", "POST", "/index.html", 405, "the app's files are only read"},
      {"another method", "DELETE", "/", 405, "the app's files are only read"},
      {"a byte path address of nothing", "GET", "/__bridge/" + token + "/nothing", 404,
       "Not Found"},
      {"the byte path with a forged token", "GET",
       "/__bridge/00000000000000000000000000000000/bytes/1", 403, "Forbidden"},
  };
  // Attached first, so the two byte path cases reach the bridge and get its 404 and 403, not the
  // 503 of an origin without one.
  origin.attach(endpoint);
  for (const Case& c : cases) {
    OriginResponse answer = ask(c.method, c.path);
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_EQ(text_of(answer.body), c.text) << c.what;
    ASSERT_NE(answer.header("Content-Type"), nullptr) << c.what;
    EXPECT_EQ(*answer.header("Content-Type"), "text/plain; charset=utf-8") << c.what;
  }
}

TEST_F(PrivateOriginTest, TheBytePathGoesToTheBridgeWhileThereIsOne) {
  const std::string put = "/__bridge/" + token + "/bytes";
  EXPECT_EQ(ask("POST", put, Bytes{1, 2}).status, 503);

  origin.attach(endpoint);
  OriginResponse ticket = ask("POST", put, Bytes{1, 2});
  ASSERT_EQ(ticket.status, 200);
  ASSERT_NE(ticket.header("Cache-Control"), nullptr);
  EXPECT_EQ(*ticket.header("Cache-Control"), "no-store");
  // The ticket's text is the last path segment: a body of "1" asks for /bytes/1 under the same
  // token.
  EXPECT_EQ(ask("GET", put + "/" + text_of(ticket.body)).status, 404)
      << "bytes handed in are for calls, not for reading back";

  // Drops the fixture's own reference. The 503 that follows shows that attaching did not keep the
  // endpoint alive.
  endpoint.reset();
  OriginResponse gone = ask("POST", put, Bytes{1, 2});
  EXPECT_EQ(gone.status, 503);
  EXPECT_EQ(text_of(gone.body), "the bridge is not attached");
}

}  // namespace
}  // namespace sv::bridge
