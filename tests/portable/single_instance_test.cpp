/*
 * Tests how a second copy of the program passes its working directory and arguments to the running
 * one, and how a copy settles its role. build_payload joins the parts, encode_message puts a tag
 * and a length in front, MessageReader collects the bytes again and parse_payload splits them.
 * settle_role alternates between trying the lock and delivering the message until it has a role or
 * its patience runs out; a scripted channel and a hand-moved clock take the place of the real
 * ones, so no case really waits.
 */
#include <gtest/gtest.h>

#include <deque>

#include "single_instance/guard_rule.h"
#include "single_instance/handover.h"

namespace sv::single_instance {
namespace {

using namespace std::string_literals;

// A directory that is absent or not valid UTF-8 leaves the part before the first bar empty, and
// that bar is written even without arguments. An empty last argument shows as a bar right before
// the zero byte. The s suffix keeps that final zero, which a plain literal turned into a string
// would lose.
TEST(HandoverPayload, BuildsDirectoryBarArgumentsAndOneZeroByte) {
  struct Case {
    std::optional<std::string> directory;
    std::vector<std::string> arguments;
    std::string payload;
  };
  for (const Case& c : {
           Case{"/home/pilot",
                {"/usr/bin/starvane-companion"},
                "/home/pilot|/usr/bin/starvane-companion\0"s},
           Case{"/home/pilot", {"/usr/bin/sv", "--a", ""}, "/home/pilot|/usr/bin/sv|--a|\0"s},
           Case{std::nullopt, {"/usr/bin/sv"}, "|/usr/bin/sv\0"s},
           Case{"/tmp/caf\xE9", {"/usr/bin/sv"}, "|/usr/bin/sv\0"s},  // Latin-1, not UTF-8
           Case{"/tmp/caf\xC3\xA9", {}, "/tmp/caf\xC3\xA9|\0"s},
       }) {
    EXPECT_EQ(build_payload(c.directory, c.arguments), c.payload);
  }
}

// The first piece is the directory and the rest are arguments. An empty payload gives no
// arguments, but "/d|" gives one empty argument, because the bar starts a new piece.
TEST(HandoverPayload, ParsesUpToTheZeroByteSplittingAtEveryBar) {
  struct Case {
    std::string payload;
    std::string directory;
    std::vector<std::string> arguments;
  };
  for (const Case& c : {
           Case{"/home/pilot|/usr/bin/sv|--x\0"s, "/home/pilot", {"/usr/bin/sv", "--x"}},
           // An argument holding "|" arrives as two.
           Case{"/d|/usr/bin/sv|a|b\0"s, "/d", {"/usr/bin/sv", "a", "b"}},
           Case{"|/usr/bin/sv\0"s, "", {"/usr/bin/sv"}},
           Case{"/d|a\0|ignored\0"s, "/d", {"a"}},
           Case{"/d|a"s, "/d", {"a"}},  // no zero byte: all of it
           Case{""s, "", {}},
           Case{"/d|"s, "/d", {""}},
       }) {
    auto handover = parse_payload(c.payload);
    EXPECT_EQ(handover.working_directory, c.directory);
    EXPECT_EQ(handover.arguments, c.arguments);
  }
}

// A byte that cannot continue the sequence before it starts a new one. E2 82 is a good beginning
// cut short and becomes one replacement; after ED only 80 to 9F may follow, so ED, A0 and 80 are
// replaced one by one, three in all.
TEST(HandoverPayload, InvalidUtf8BecomesOneReplacementPerMaximalBadSequence) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  };
  for (const Case& c : {
           Case{"caf\xE9", "caf" + fffd},
           Case{"\xE2\x82x", fffd + "x"},                        // truncated three-byte sequence
           Case{"\xF0\x9F\x98", fffd},                           // truncated four-byte sequence
           Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},         // 😀 stays
           Case{"\xC0\xAF", fffd + fffd},                        // overlong
           Case{"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
           Case{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
           Case{"\x80z", fffd + "z"},
       }) {
    // The added bar ends the directory; after the cut-short E9 it must still count as a separator
    // and not be swallowed.
    EXPECT_EQ(parse_payload(c.bytes + "|a"s).working_directory, c.text) << c.text;
  }
}

TEST(HandoverMessage, ArrivesWholeInPiecesOrNotAtAll) {
  const std::string payload = "/home/pilot|/usr/bin/sv\0"s;
  const std::string message = encode_message(kHandoverTag, payload);
  ASSERT_EQ(message.size(), 8 + payload.size());
  // Two big-endian 32-bit numbers: the tag 0x0606, which is 1542, and the payload length 0x18,
  // which is 24, from 11 + 1 + 11 characters and the zero byte.
  EXPECT_EQ(message.substr(0, 8), "\x00\x00\x06\x06\x00\x00\x00\x18"s);

  MessageReader whole;
  EXPECT_EQ(whole.feed(message + "trailing"), MessageReader::State::kHandover);
  EXPECT_EQ(whole.payload(), payload);

  MessageReader bytewise;
  for (std::size_t i = 0; i + 1 < message.size(); ++i) {
    ASSERT_EQ(bytewise.feed(message.substr(i, 1)), MessageReader::State::kIncomplete) << i;
  }
  EXPECT_EQ(bytewise.feed(message.substr(message.size() - 1)), MessageReader::State::kHandover);
  EXPECT_EQ(bytewise.payload(), payload);

  // Refused from the header alone, before any payload byte is read.
  MessageReader other_tag;
  EXPECT_EQ(other_tag.feed(encode_message(1543, payload).substr(0, 8)),
            MessageReader::State::kIgnored);
  MessageReader oversized;
  // The length here is 0x00100001, or 1,048,577 bytes, one more than 1 MiB.
  EXPECT_EQ(oversized.feed("\x00\x00\x06\x06\x00\x10\x00\x01"s), MessageReader::State::kIgnored);
  MessageReader largest;
  EXPECT_EQ(largest.feed(encode_message(kHandoverTag, std::string(kMaxPayloadBytes, 'a'))),
            MessageReader::State::kHandover);
}

// Plays the lock and the running copy's socket by a script; time passes only when the rule
// sleeps.
class ScriptedChannel final : public GuardChannel {
 public:
  std::deque<bool> locks;           // try_lock answers in turn; false once exhausted
  std::deque<Delivery> deliveries;  // deliver answers in turn; kNoListener once exhausted
  int lock_tries = 0;
  int sends = 0;

  bool try_lock() override {
    ++lock_tries;
    if (locks.empty()) return false;
    bool got = locks.front();
    locks.pop_front();
    return got;
  }
  Delivery deliver(std::string_view message) override {
    EXPECT_EQ(message, "msg");
    ++sends;
    if (deliveries.empty()) return Delivery::kNoListener;
    auto delivery = deliveries.front();
    deliveries.pop_front();
    return delivery;
  }
};

// A round tries the lock first and sends only if that fails: with locks false, false, false, true
// there are three sends before the fourth try succeeds. Ten silent answers and then a reply make
// 11. Silence throughout gives 41 sends with 40 pauses between them, 50 ms each if they fill two
// seconds evenly.
TEST(GuardRule, WaitsUpToTwoSecondsForAStartingCopyThenRunsUnguarded) {
  using D = GuardChannel::Delivery;
  struct Case {
    const char* what;
    std::deque<bool> locks;
    std::deque<D> deliveries;
    Role role;
    int sends;
  };
  const std::deque<D> silent(200, D::kNoListener);
  auto after_silence = [&](D last) {
    std::deque<D> script(10, D::kNoListener);
    script.push_back(last);
    return script;
  };
  for (const Case& c : {
           Case{"lock free", {true}, {}, Role::kRunningCopy, 0},
           Case{"running copy answers", {}, {D::kAnswered}, Role::kHandedOver, 1},
           Case{"still starting, then answers",
                {},
                after_silence(D::kAnswered),
                Role::kHandedOver,
                11},
           Case{"sent but not answered in time: not sent twice",
                {},
                {D::kUnanswered},
                Role::kHandedOver,
                1},
           Case{"holder ended meanwhile", {false, false, false, true}, {}, Role::kRunningCopy, 3},
           Case{"never listens", {}, silent, Role::kUnguarded, 41},
       }) {
    ScriptedChannel channel;
    channel.locks = c.locks;
    channel.deliveries = c.deliveries;
    auto now = std::chrono::steady_clock::time_point{};
    RetryPolicy policy;
    policy.now = [&] { return now; };
    policy.sleep = [&](std::chrono::milliseconds pause) { now += pause; };
    EXPECT_EQ(settle_role(channel, "msg", policy), c.role) << c.what;
    EXPECT_EQ(channel.sends, c.sends) << c.what;
    EXPECT_LE(now - std::chrono::steady_clock::time_point{}, policy.patience) << c.what;
  }
}

}  // namespace
}  // namespace sv::single_instance
