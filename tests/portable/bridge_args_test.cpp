/*
 * Checks the small building blocks of the bridge one at a time, with no page and no dispatched
 * call. Arguments are read from a JSON object into results that hold either a value or an error
 * text. Channels are opened from an argument and post numbered messages to a sink, which here just
 * records them. Resources are looked up and closed by the id their table gave out, and the last
 * tests put addresses and patterns to the matching rules.
 */
#include <gtest/gtest.h>

#include "bridge/args.h"
#include "bridge/channels.h"
#include "bridge/permissions.h"

namespace sv::bridge {
namespace {

TEST(ArgsTest, DecodingFailuresNameTheArgument) {
  // "big" is 2^64 - 1, one of two numbers that int_arg must refuse instead of wrapping or
  // rounding; the other is the fraction 1.5.
  Json args =
      Json::parse(R"({"s":"text","n":5,"b":true,"o":{},"big":18446744073709551615,"f":1.5})");
  EXPECT_EQ(*string_arg(args, "s"), "text");
  EXPECT_EQ(*int_arg(args, "n"), 5);
  EXPECT_TRUE(*bool_arg(args, "b"));
  EXPECT_EQ(string_arg(args, "tooltip").error().message, "missing required argument `tooltip`");
  EXPECT_EQ(string_arg(args, "n").error().message,
            "invalid argument `n`: expected a string, found an integer");
  EXPECT_FALSE(int_arg(args, "big").ok());
  EXPECT_FALSE(int_arg(args, "f").ok());
  EXPECT_FALSE(rid_arg(Json::parse(R"({"rid":-1})")).ok());
  EXPECT_FALSE(object_arg(args, "s").ok());
  // Arguments that are not an object give an error too, not an exception.
  EXPECT_FALSE(string_arg(Json::array(), "s").ok());
  // For an optional argument, absence is a success without a value, while a value of the wrong
  // type is still an error.
  EXPECT_EQ(optional_string_arg(args, "s")->value_or(""), "text");
  EXPECT_FALSE(optional_string_arg(args, "absent")->has_value());
  EXPECT_FALSE(optional_string_arg(args, "n").ok());
}

class RecordingSink : public ChannelSink {
 public:
  // A post without a message is the end marker; it takes an index like any other post.
  void post(ChannelId id, std::uint64_t index, std::optional<Json> message) override {
    posts.push_back({id, index, std::move(message)});
  }
  struct Post {
    ChannelId id;
    std::uint64_t index;
    std::optional<Json> message;
  };
  std::vector<Post> posts;
};

TEST(ChannelTest, MessagesAreNumberedAndEndOnce) {
  auto sink = std::make_shared<RecordingSink>();
  {
    auto channel = open_channel(Json{{"onEvent", "__CHANNEL__:42"}}, "onEvent", sink);
    ASSERT_TRUE(channel.ok());
    (*channel)->send(Json{{"event", "Started"}});
    (*channel)->send(Json{{"event", "Progress"}});
    (*channel)->end();
    (*channel)->send(Json("after the end"));
  }  // going away does not send a second end marker
  // Started gets index 0, Progress 1 and the end marker 2. The send after the end and the
  // channel's destruction add nothing, so the count stays at three.
  ASSERT_EQ(sink->posts.size(), 3u);
  for (std::uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sink->posts[i].id, 42u);
    EXPECT_EQ(sink->posts[i].index, i);
  }
  EXPECT_FALSE(sink->posts[2].message.has_value());

  // The id must be plain decimal digits right up to the end of the text. The last case is all
  // digits but lies above 4294967295, the largest 32-bit value.
  for (const char* bad : {"__CHANNEL__:", "__CHANNEL__:x", "__CHANNEL__:1x", "CHANNEL:1",
                          "__CHANNEL__:99999999999"}) {
    EXPECT_FALSE(open_channel(Json{{"onEvent", bad}}, "onEvent", sink).ok()) << bad;
  }
}

TEST(ResourceTableTest, CloseReleasesAndTellsTheResource) {
  // The flag lives outside the probe, so it can still be read once the table has let the probe go.
  struct Probe : Resource {
    bool* closed;
    explicit Probe(bool* c) : closed(c) {}
    void on_closed() override { *closed = true; }
  };
  ResourceTable table;
  bool closed = false;
  Rid rid = table.add(std::make_shared<Probe>(&closed));
  EXPECT_NE(table.get<Probe>(rid), nullptr);
  EXPECT_TRUE(table.close(rid));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(table.close(rid));
  EXPECT_EQ(table.get<Probe>(rid), nullptr);
}

TEST(OpenerScopeTest, OnlyWebMailAndPhoneAddresses) {
  Permissions permissions("main", "starvane://localhost", "starvane.example");
  for (const char* url : {"https://starvane.example/settings", "http://anything.test/",
                          "mailto:pilot@starvane.example", "tel:+123"}) {
    EXPECT_TRUE(permissions.opener_allows(url)) << url;
  }
  // The address is judged as written: a leading space or a scheme in capitals is enough to refuse
  // it.
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://x/", " https://x", "HTTPS://x", ""}) {
    EXPECT_FALSE(permissions.opener_allows(url)) << url;
  }
}

TEST(WildcardTest, StarMatchesAnyRun) {
  EXPECT_TRUE(wildcard_match("a*b*c", "aXXbYYc"));
  EXPECT_TRUE(wildcard_match("*", ""));
  // The pattern has to cover the whole text, so the trailing Y fails. In "abab" below, the star
  // must take "ba"; stopping at the first b would leave "ab" unmatched.
  EXPECT_FALSE(wildcard_match("a*b", "aXXbY"));
  EXPECT_TRUE(wildcard_match("a*b", "abab"));
}

}  // namespace
}  // namespace sv::bridge
