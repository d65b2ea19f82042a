/*
 * Drives the page's HTTP commands end to end against loopback servers, each with a handler that
 * suits its test. A call runs in steps: fetch checks the configuration and returns a rid, send
 * waits for the response head, and the rid inside that head is then read piece by piece until the
 * end flag. Tests compare both ends, what the page receives and what the server recorded in
 * requests(). Where timing matters, handlers block on promises that the test fulfils, with a time
 * limit so that a failure cannot hang the run. Several tests finish by checking that the page's
 * resource table is empty, so no handle is left over.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "support/async_call.h"
#include "support/http_fixture.h"
#include "support/loopback_server.h"

namespace sv::test {
namespace {

using bridge::Json;

// Answers every request with 200 and a short body naming the method it saw.
void echo_method(const ServedRequest& request, ServerReply& reply) {
  // The same header twice shows whether repeated names stay separate entries; the body lets a test
  // see which method arrived, as in "seen GET".
  reply.send(200, {{"X-Reply", "one"}, {"X-Reply", "two"}}, "seen " + request.method);
}

// Each test gets a new fixture, so rids and the resource table start afresh. Servers are locals of
// the test body and are therefore destroyed before this client is.
class HttpFetchTest : public ::testing::Test {
 protected:
  HttpFixture http;
};

TEST_F(HttpFetchTest, ResponseHeadAndBodyReachThePage) {
  LoopbackServer server(echo_method);
  auto head = http.request(request_config("GET", server.url("/desktop/state?x=1#frag")));
  ASSERT_TRUE(head.ok()) << head.error().message;
  EXPECT_EQ((*head)["status"], 200);
  EXPECT_EQ((*head)["statusText"], "OK");
  // The query is kept, but the fragment is missing from the reported URL.
  EXPECT_EQ((*head)["url"], server.url("/desktop/state?x=1"));
  // Names arrive in lower case and in the order sent. The list is an explicit array of pairs
  // because an object could not hold the same name twice. Only the first two entries are compared,
  // so other response headers do not matter.
  Json expected_headers = Json::array({{"x-reply", "one"}, {"x-reply", "two"}});
  Json headers = (*head)["headers"];
  EXPECT_EQ(Json(Json::array({headers[0], headers[1]})), expected_headers);
  std::vector<std::string> keys;
  for (const auto& [key, value] : head->items()) keys.push_back(key);
  // Compared as a list, so an extra key, a missing key or a changed key order fails.
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "statusText", "url", "headers", "rid"}));

  auto body = http.read_body((*head)["rid"].get<bridge::Rid>());
  ASSERT_TRUE(body.ok()) << body.error().message;
  EXPECT_EQ(*body, "seen GET");
}

TEST_F(HttpFetchTest, ShellDecidesTheReservedHeaders) {
  LoopbackServer server(echo_method);
  // Mixes headers the page may not set with ones it may. Origin appears in two spellings to show
  // that the match ignores case.
  auto head = http.request(request_config("GET", server.url(),
                                          {{"accept", "application/json"},
                                           {"content-length", "99"},
                                           {"cookie", "stolen=1"},
                                           {"host", "evil.test"},
                                           {"origin", "https://evil.test"},
                                           {"Origin", "null"},
                                           {"proxy-authorization", "x"},
                                           {"sec-fetch-mode", "cors"},
                                           {"x-twice", "a"},
                                           {"x-twice", "b"},
                                           {"x-empty", ""}}));
  ASSERT_TRUE(head.ok()) << head.error().message;
  ServedRequest seen = server.requests().at(0);
  // A list of exactly one value: both of the page's origins are replaced by a single real one, not
  // added to.
  EXPECT_EQ(seen.values("origin"), std::vector<std::string>{kPageOrigin});
  EXPECT_TRUE(seen.values("cookie").empty());
  EXPECT_TRUE(seen.values("content-length").empty());
  EXPECT_TRUE(seen.values("proxy-authorization").empty());
  EXPECT_TRUE(seen.values("sec-fetch-mode").empty());
  EXPECT_EQ(seen.values("host"),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
  EXPECT_EQ(seen.values("accept"), std::vector<std::string>{"application/json"});
  // Headers that are not reserved pass through unchanged, with repeated ones kept apart and in
  // order.
  EXPECT_EQ(seen.values("x-twice"), (std::vector<std::string>{"a", "b"}));
  // A header with an empty value must still be sent. Had it been dropped, values() would give an
  // empty list instead of a list holding one empty string.
  EXPECT_EQ(seen.values("x-empty"), std::vector<std::string>{""});
  EXPECT_EQ(seen.values("user-agent"), std::vector<std::string>{"starvane-http/0.2.0"});
  EXPECT_TRUE(seen.values("expect").empty());
}

TEST_F(HttpFetchTest, BodiesLengthsAndRanges) {
  LoopbackServer server(echo_method);
  // In the two header lists, an empty list means the header must be absent, while {"0"} means it
  // must be present with that value.
  struct Case {
    Json config;
    std::string method;
    std::string body;
    std::vector<std::string> content_length;
    std::vector<std::string> content_type;
  };
  std::string json = R"({"destinationId":"d1","tier":2})";
  // Without a body, POST and PUT still announce a length of 0, whereas DELETE sends no length at
  // all. The binary case passes its size of 3 explicitly because its first byte is zero, where a
  // plain literal would end.
  Case cases[] = {
      {request_config("POST", server.url()), "POST", "", {"0"}, {}},
      {request_config("PUT", server.url()), "PUT", "", {"0"}, {}},
      {request_config("DELETE", server.url()), "DELETE", "", {}, {}},
      {request_config("POST", server.url(), {{"content-type", "application/json"}}, json),
       "POST",
       json,
       {std::to_string(json.size())},
       {"application/json"}},
      // Bytes the page did not type go out untyped, not as a form.
      {request_config("PUT", server.url(), {}, std::string("\x00\xff\x01", 3)),
       "PUT",
       std::string("\x00\xff\x01", 3),
       {"3"},
       {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    auto head = http.request(c.config);
    ASSERT_TRUE(head.ok()) << head.error().message;
    // The index serves both lists, which holds only while each case causes exactly one request.
    ServedRequest seen = server.requests().at(i);
    EXPECT_EQ(seen.method, c.method) << i;
    EXPECT_EQ(seen.body, c.body) << i;
    EXPECT_EQ(seen.values("content-length"), c.content_length) << i;
    EXPECT_EQ(seen.values("content-type"), c.content_type) << i;
    EXPECT_EQ(seen.values("origin").size(), 1u) << i;
  }

  // A range counts bytes of the body as transferred, so the shell asks for identity encoding;
  // otherwise bytes 0 to 3 could belong to a compressed form. The page's own user-agent replaces
  // the default one.
  auto ranged = http.request(
      request_config("GET", server.url(), {{"range", "bytes=0-3"}, {"user-agent", "mine/1"}}));
  ASSERT_TRUE(ranged.ok());
  ServedRequest seen = server.requests().back();
  EXPECT_EQ(seen.values("accept-encoding"), std::vector<std::string>{"identity"});
  EXPECT_EQ(seen.values("user-agent"), std::vector<std::string>{"mine/1"});
}

TEST_F(HttpFetchTest, ABinaryBodyBesideTheCallIsSentByteForByte) {
  LoopbackServer server(echo_method);
  // Every byte value, long enough to need more than one socket write.
  bridge::Bytes body(300 * 1024);
  // Since 7 is odd, every run of 256 bytes holds each value once, and i / 256 shifts each run by
  // one: index 0 gives 0 and index 256 gives 1793 mod 256 = 1. Neighbouring blocks differ, so
  // swapping them would show.
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  Json config = request_config("PUT", server.url(), {{"content-type", "application/octet-stream"}});
  // Here the bytes travel as a separate argument, not inside the configuration's data field.
  auto rid = http.fetch(config, body);
  ASSERT_TRUE(rid.ok()) << rid.error().message;
  ASSERT_TRUE(http.send(*rid).ok());
  ServedRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.body, std::string(body.begin(), body.end()));
  EXPECT_EQ(seen.values("content-length"), std::vector<std::string>{std::to_string(body.size())});

  // An empty binary part is no body, as an empty list of bytes is.
  auto empty = http.fetch(request_config("POST", server.url()), bridge::Bytes{});
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(http.send(*empty).ok());
  EXPECT_EQ(server.requests().at(1).values("content-length"), std::vector<std::string>{"0"});
}

TEST_F(HttpFetchTest, BodyInThreePiecesTakesFourReads) {
  // Each piece leaves the server only once the page has read the one before.
  std::promise<void> gates[2];
  // Declared before the server, so the handler's references outlive it.
  std::shared_future<void> opened[2] = {gates[0].get_future().share(),
                                        gates[1].get_future().share()};
  LoopbackServer server([&](const ServedRequest&, ServerReply& reply) {
    reply.start_chunks(200, {});
    reply.chunk("alpha");
    // If the test stops early, the limit lets the handler go on instead of blocking the server for
    // good.
    opened[0].wait_for(std::chrono::seconds(20));
    reply.chunk("beta");
    opened[1].wait_for(std::chrono::seconds(20));
    reply.chunk("gamma");
    reply.end_chunks();
  });
  auto head = http.request(request_config("GET", server.url()));
  ASSERT_TRUE(head.ok());
  auto rid = (*head)["rid"].get<bridge::Rid>();

  std::vector<bridge::Bytes> chunks;
  // Reading "alpha" opens the first gate and reading "beta" the second. "gamma" needs no gate
  // after it, and the fourth read brings only the end.
  for (int i = 0; i < 4; ++i) {
    auto chunk = http.read(rid);
    ASSERT_TRUE(chunk.ok()) << chunk.error().message;
    chunks.push_back(*chunk);
    if (i < 2) gates[i].set_value();
  }
  // Every read ends in a flag byte, 0 for more to come and 1 for the end. "alpha" thus arrives as
  // six bytes, and the last read is the single byte 1.
  auto bytes = [](std::string_view text, bool end) {
    bridge::Bytes out(text.begin(), text.end());
    out.push_back(end ? 1 : 0);
    return out;
  };
  EXPECT_EQ(chunks[0], bytes("alpha", false));
  EXPECT_EQ(chunks[1], bytes("beta", false));
  EXPECT_EQ(chunks[2], bytes("gamma", false));
  EXPECT_EQ(chunks[3], bytes("", true));
  // The shell let go of the response by itself.
  EXPECT_FALSE(http.read(rid).ok());
  // Neither the sent request nor the finished response may leave an entry behind.
  EXPECT_EQ(http.page().resources->size(), 0u);
}

TEST_F(HttpFetchTest, ResponsesWithoutBodyEndAtOnce) {
  LoopbackServer server([](const ServedRequest& request, ServerReply& reply) {
    // The handler offers a body even where HTTP allows none, for a 204 and for a reply to HEAD;
    // the page must not see it.
    reply.send(request.target == "/none" ? 204 : 200, {{"X-Method", request.method}}, "unseen");
  });
  for (auto [method, path, status] :
       {std::tuple{"DELETE", "/none", 204}, std::tuple{"HEAD", "/", 200}}) {
    auto head = http.request(request_config(method, server.url(path)));
    ASSERT_TRUE(head.ok()) << head.error().message;
    EXPECT_EQ((*head)["status"], status);
    auto chunk = http.read((*head)["rid"].get<bridge::Rid>());
    ASSERT_TRUE(chunk.ok());
    // The braces make a list of one byte with the value 1, the end flag alone, so the first read
    // already finishes the response.
    EXPECT_EQ(*chunk, bridge::Bytes{1}) << method;
  }
}

TEST_F(HttpFetchTest, LargeBodyArrivesWholeInBoundedPieces) {
  // The extra 123 bytes keep the length off a round size, so the tail is tested as well.
  std::string large(5 * 1024 * 1024 + 123, '\0');
  // The pattern repeats every 251 bytes, a prime, so it does not line up with blocks whose size is
  // a power of two, and a lost or swapped block shows.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  LoopbackServer server(
      [&](const ServedRequest&, ServerReply& reply) { reply.send(200, {}, large); });
  auto head = http.request(request_config("GET", server.url()));
  ASSERT_TRUE(head.ok());
  auto rid = (*head)["rid"].get<bridge::Rid>();
  // Left unread for a while the transfer pauses; reading resumes it.
  auto pieces = http.read_pieces(rid);
  ASSERT_TRUE(pieces.ok()) << pieces.error().message;
  std::string body;
  for (const auto& piece : *pieces) {
    EXPECT_LE(piece.size(), http::Exchange::kPieceBytes);
    body += piece;
  }
  // A plain comparison, since EXPECT_EQ would print megabytes on a failure.
  EXPECT_TRUE(body == large);
}

TEST_F(HttpFetchTest, CancelingFailsTheSendAndDroppingStopsTheBody) {
  std::promise<void> release;
  // One promise frees both blocking paths, and the limits in the handler cover a test that stops
  // before fulfilling it.
  std::shared_future<void> released = release.get_future().share();
  LoopbackServer server([&](const ServedRequest& request, ServerReply& reply) {
    if (request.target == "/slow") released.wait_for(std::chrono::seconds(20));
    reply.start_chunks(200, {});
    reply.chunk("first");
    if (request.target == "/stream") released.wait_for(std::chrono::seconds(20));
    reply.end_chunks();
  });

  // Canceled before it was sent.
  auto early = http.fetch(request_config("GET", server.url()));
  ASSERT_TRUE(early.ok());
  ASSERT_TRUE(http.call("plugin:http|fetch_cancel", {{"rid", *early}}).ok());
  // A canceled request that was not yet sent keeps its meaning: the send reports the cancellation,
  // not an unknown rid.
  auto refused = http.send(*early);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Request canceled");
  EXPECT_EQ(refused.error().code, Errc::cancelled);

  // Canceled while waiting for the head.
  auto pending = http.fetch(request_config("GET", server.url("/slow")));
  ASSERT_TRUE(pending.ok());
  // send blocks until the head arrives, so it needs its own thread. The loop below waits for the
  // server's first recorded request, which must be this one because the early one was canceled
  // before it went out. Without that wait, the cancel could come before the request was under way.
  auto sent = std::async(std::launch::async, [&] { return http.send(*pending); });
  while (server.requests().empty()) std::this_thread::yield();
  // A second send is refused and leaves the first one its handle.
  auto again = http.send(*pending);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "request already sent");
  ASSERT_TRUE(http.call("plugin:http|fetch_cancel", {{"rid", *pending}}).ok());
  // get() also waits for the thread, so the first send is over before the next part begins.
  auto canceled = sent.get();
  ASSERT_FALSE(canceled.ok());
  EXPECT_EQ(canceled.error().message, "Request canceled");
  EXPECT_EQ(canceled.error().code, Errc::cancelled);

  // Dropped halfway through the body.
  auto head = http.request(request_config("GET", server.url("/stream")));
  ASSERT_TRUE(head.ok());
  auto rid = (*head)["rid"].get<bridge::Rid>();
  // Taking "first" proves that the body is under way while the handler still holds back the rest.
  ASSERT_TRUE(http.read(rid).ok());
  ASSERT_TRUE(http.call("plugin:http|fetch_cancel_body", {{"rid", rid}}).ok());
  auto gone = http.read(rid);
  ASSERT_FALSE(gone.ok());
  // Dropping a body removes its rid, so a later read fails as for an unknown resource, unlike a
  // canceled send, which reports the cancellation.
  EXPECT_EQ(gone.error().message, "resource id " + std::to_string(rid) + " is invalid");
  // Lets handlers that are still waiting finish now instead of running into their time limit.
  release.set_value();
  EXPECT_EQ(http.page().resources->size(), 0u);
}

TEST_F(HttpFetchTest, RedirectsAreFollowedAsBrowsersDo) {
  LoopbackServer server([](const ServedRequest& request, ServerReply& reply) {
    if (request.target == "/see-other") return reply.send(303, {{"Location", "/final"}});
    if (request.target == "/moved") return reply.send(307, {{"Location", "/final?kept"}});
    if (request.target == "/loop") return reply.send(302, {{"Location", "/loop"}});
    reply.send(200, {}, request.method + " " + request.body);
  });
  Json post =
      request_config("POST", server.url("/see-other"), {{"content-type", "text/plain"}}, "payload");
  auto changed = http.request(post);
  ASSERT_TRUE(changed.ok()) << changed.error().message;
  EXPECT_EQ((*changed)["url"], server.url("/final"));
  // After a 303 the POST becomes a GET without a body, so the echo is the method, a space and
  // nothing more. The content type goes with the body.
  EXPECT_EQ(http.read_body((*changed)["rid"].get<bridge::Rid>()).value(), "GET ");
  EXPECT_TRUE(server.requests().back().values("content-type").empty());

  // Only the URL changes, so the contrast comes from the status alone: a 307 repeats both method
  // and body.
  post["url"] = server.url("/moved");
  auto kept = http.request(post);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(http.read_body((*kept)["rid"].get<bridge::Rid>()).value(), "POST payload");

  Json no_follow = request_config("GET", server.url("/moved"));
  // Zero means do not follow: the redirect itself is the result, not an error.
  no_follow["maxRedirections"] = 0;
  auto unfollowed = http.request(no_follow);
  ASSERT_TRUE(unfollowed.ok());
  EXPECT_EQ((*unfollowed)["status"], 307);

  Json limited = request_config("GET", server.url("/loop"));
  limited["maxRedirections"] = 3;
  std::size_t before = server.requests().size();
  EXPECT_FALSE(http.request(limited).ok());
  // The first request plus three followed redirects make four; the next redirect exceeds the limit
  // and fails the call.
  EXPECT_EQ(server.requests().size() - before, 4u);
}

TEST_F(HttpFetchTest, CredentialsStayWithTheirOrigin) {
  // Created first because the other server's handler reads its port.
  LoopbackServer target(echo_method);
  LoopbackServer origin([&](const ServedRequest&, ServerReply& reply) {
    // Same machine, another origin: "localhost" instead of "127.0.0.1".
    reply.send(302, {{"Location", "http://localhost:" + std::to_string(target.port()) + "/"}});
  });
  auto head = http.request(request_config("GET", origin.url(), {{"authorization", "Bearer t"}}));
  ASSERT_TRUE(head.ok()) << head.error().message;
  EXPECT_EQ(origin.requests().at(0).values("authorization"), std::vector<std::string>{"Bearer t"});
  // The authorization header stops at the first server, while the Origin header still names the
  // page after the redirect.
  EXPECT_TRUE(target.requests().at(0).values("authorization").empty());
  EXPECT_EQ(target.requests().at(0).values("origin"), std::vector<std::string>{kPageOrigin});
}

TEST_F(HttpFetchTest, DataUrlsAreAnsweredLocally) {
  struct Case {
    const char* url;
    const char* type;
    std::string body;
  };
  // These cover percent-decoding, the default type, a base64 marker in capitals, blanks inside the
  // payload and a dropped fragment. "YR" lacks padding: its 12 bits 011000 010001 give 01100001,
  // the letter a, and the four left over are ignored.
  for (const Case& c : {
           Case{"data:,Hello%2C%20World", "text/plain;charset=US-ASCII", "Hello, World"},
           Case{"data:text/html;base64,PGI+aGk8L2I+", "text/html", "<b>hi</b>"},
           Case{"data:application/json ; BASE64,eyJ hIjox fQ==#x", "application/json",
                R"({"a":1})"},
           Case{"data:;base64,YR", "text/plain;charset=US-ASCII", "a"},
       }) {
    auto head = http.request(request_config("GET", c.url));
    ASSERT_TRUE(head.ok()) << c.url << ": " << head.error().message;
    EXPECT_EQ((*head)["status"], 200);
    // The media type is the only header such a response has.
    EXPECT_EQ((*head)["headers"], Json::array({{"content-type", c.type}})) << c.url;
    EXPECT_EQ(http.read_body((*head)["rid"].get<bridge::Rid>()).value(), c.body) << c.url;
  }
}

TEST_F(HttpFetchTest, BadRequestsFailWithBareTexts) {
  LoopbackServer server(echo_method);
  Json danger = request_config("GET", server.url());
  // One setting that is true is enough for refusal, even with the other one false.
  danger["danger"] = {{"acceptInvalidCerts", true}, {"acceptInvalidHostnames", false}};
  Json bad_data = request_config("POST", server.url());
  // 256 is one more than a byte can hold, so the list must be refused rather than wrapped to 0.
  bad_data["data"] = Json::array({1, 256});
  struct Case {
    Json config;
    std::string failure;
  };
  // Each case breaks one rule and expects the exact text. The line breaks in a header value and in
  // the method would otherwise let the page write extra lines into the request. CONNECT is well
  // formed, so it gets a different text from a malformed method.
  for (const Case& c : {
           Case{request_config("GET", "file:///etc/passwd"), "scheme file not supported"},
           Case{request_config("GET", "ftp://127.0.0.1/"), "scheme ftp not supported"},
           Case{request_config("GET", "http://172.16.0.1/"),
                "url not allowed on the configured scope: http://172.16.0.1/"},
           Case{danger, "dangerous settings used but are not enabled"},
           Case{request_config("GET", "data:text/plain"), "failed to process data url"},
           Case{request_config("GET", "data:;base64,%%%"), "failed to decode data url into bytes"},
           Case{request_config("GET", server.url(), {{"bad name", "x"}}),
                "invalid HTTP header name: bad name"},
           Case{request_config("GET", server.url(), {{"x-split", "a\r\nInjected: 1"}}),
                "invalid HTTP header value for x-split"},
           Case{request_config("GET /x HTTP/1.1\r\n", server.url()),
                "invalid HTTP method: GET /x HTTP/1.1\r\n"},
           Case{request_config("CONNECT", server.url()), "HTTP method not allowed: CONNECT"},
           Case{bad_data, "invalid argument `data`: expected a list of byte values"},
           Case{Json{{"method", "GET"}}, "missing required argument `url`"},
       }) {
    // Calls fetch alone, so the failure has to come from the check of the configuration, before
    // any send.
    auto reply = http.call("plugin:http|fetch", {{"clientConfig", c.config}});
    ASSERT_FALSE(reply.ok()) << c.config.dump();
    EXPECT_EQ(reply.error().message, c.failure);
  }
  // Nothing reached the network, and the next check shows that no failed fetch left a rid behind.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(http.page().resources->size(), 0u);
  EXPECT_FALSE(http.call("plugin:http|fetch", {}).ok());
  EXPECT_FALSE(http.call("plugin:http|fetch_send", {{"rid", 4242}}).ok());
}

TEST_F(HttpFetchTest, NetworkFailuresCarryTheClientsText) {
  std::string closed_url;
  {
    // The inner scope destroys the server, so the saved URL names a port where it no longer
    // listens.
    LoopbackServer gone(echo_method);
    closed_url = gone.url();
  }
  auto refused = http.request(request_config("GET", closed_url));
  ASSERT_FALSE(refused.ok());
  // Only the presence of a text is checked, since the wording comes from the network client.
  EXPECT_FALSE(refused.error().message.empty());

  LoopbackServer hangs_up([](const ServedRequest&, ServerReply& reply) {
    reply.start_chunks(200, {});
    reply.chunk("partial");
    reply.hang_up();
  });
  auto head = http.request(request_config("GET", hangs_up.url()));
  // The head arrived before the connection broke, so the request succeeds and the failure appears
  // only when the body is read.
  ASSERT_TRUE(head.ok());
  auto rid = (*head)["rid"].get<bridge::Rid>();
  auto body = http.read_body(rid);
  ASSERT_FALSE(body.ok());
  EXPECT_FALSE(body.error().message.empty());
  // The page gives up on the failed body, as the view layer does.
  EXPECT_TRUE(http.call("plugin:http|fetch_cancel_body", {{"rid", rid}}).ok());
  // Checked after the explicit cancel, unlike a body read to its end, whose handle goes without
  // one.
  EXPECT_EQ(http.page().resources->size(), 0u);
}

TEST_F(HttpFetchTest, ShutdownEndsRequestsInFlight) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  LoopbackServer server([&](const ServedRequest&, ServerReply& reply) {
    released.wait_for(std::chrono::seconds(20));
    reply.send(200, {}, "late");
  });
  auto rid = http.fetch(request_config("GET", server.url()));
  ASSERT_TRUE(rid.ok());
  auto sent = std::async(std::launch::async, [&] { return http.send(*rid); });
  while (server.requests().empty()) std::this_thread::yield();
  // The loop above makes sure that the request has reached the server, so this shutdown meets a
  // send that is waiting for its head. That send must return with the cancellation text instead of
  // waiting for the handler.
  http.service()->shutdown();
  auto result = sent.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "Request canceled");
  // Frees the handler, whose late reply no longer has a request waiting for it.
  release.set_value();
  auto after = http.request(request_config("GET", server.url()));
  // Shutdown is final for this service: a new request fails instead of starting it again.
  EXPECT_FALSE(after.ok());
}

}  // namespace
}  // namespace sv::test
