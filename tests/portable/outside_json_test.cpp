// JSON from outside the process: every reader refuses what is too deep, too large or holds an
// object with too many members, naming the source and the bound, and reads large objects in time
// that grows with their size alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "bridge/wire.h"
#include "common/bounded_json.h"
#include "placement/placement_record.h"
#include "secret/secret_store.h"
#include "support/scratch.h"
#include "updater/manifest.h"

namespace sv {
namespace {

// `count` distinct names of three letters or more, each holding 0.
std::string many_members(std::size_t count) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "aaa";
    for (std::size_t n = i, at = 0; n > 0; n /= 26, ++at) {
      if (at == name.size()) name += 'a';
      name[at] = static_cast<char>('a' + n % 26);
    }
    text += (i ? ",\"" : "\"") + name + "\":0";
  }
  return text + "}";
}

// The manifest a hostile update server answered with: it parsed, then overflowed the stack when
// it was copied for the page.
std::string deep_manifest() {
  return R"({"version":"99.0.0","url":"https://x/y","signature":"s","x":)" +
         std::string(100000, '[') + std::string(100000, ']') + "}";
}

std::string string_of(std::size_t bytes) {
  return R"({"version":"99.0.0","x":")" + std::string(bytes, 'x') + "\"}";
}

// A reader's failure text, or "read" when it took the text.
using Reader = std::function<std::string(const std::string&)>;

template <class T>
std::string failure(const Result<T>& result) {
  return result.ok() ? "read" : result.error().message;
}

TEST(OutsideJson, EveryReaderRefusesTooDeepTooLargeAndTooManyMembers) {
  struct Case {
    const char* reader;
    Reader read;
    std::size_t max_bytes;
    std::string prefix;  // the failure text up to the bound that was broken
  };
  const Case cases[] = {
      {"bridge call",
       [](const std::string& text) { return failure(bridge::wire::parse_envelope(text)); },
       1u << 20, "malformed call: the call"},
      {"update manifest",
       [](const std::string& text) { return failure(updater::parse_manifest(text)); }, 256u << 10,
       "the updater response"},
      {"placement file",
       [](const std::string& text) { return failure(placement::parse_placements(text)); }, 1u << 20,
       "the placement file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.read(deep_manifest()), c.prefix + " is nested deeper than 64 levels") << c.reader;
    EXPECT_EQ(c.read(many_members(std::min<std::size_t>(100000, c.max_bytes / 10))),
              c.prefix + " has an object with more than 4096 members")
        << c.reader;
    std::string large = c.read(string_of(c.max_bytes));
    // The call's size is checked before anything else, under the text the page has always had.
    if (c.prefix.starts_with("malformed call")) {
      EXPECT_EQ(large, "malformed call: too large");
    } else {
      EXPECT_EQ(large,
                c.prefix + " is larger than " + (c.max_bytes == 1u << 20 ? "1 MiB" : "256 KiB"))
          << c.reader;
    }
  }
}

// The secret file is read afresh at every call: a file beyond the bounds counts as damaged, loses
// its contents and takes the next secret; writing it back out never recurses through what was read.
TEST(OutsideJson, ASecretFileBeyondTheBoundsIsReplaced) {
  for (const std::string& text : {deep_manifest(), many_members(100000), string_of(1u << 20)}) {
    test::ScratchFolder dir;
    auto file = dir.path() / "secrets";
    std::ofstream(file, std::ios::binary) << text;
    secret::FileSecrets secrets(file);
    EXPECT_FALSE(secrets.get("aaa")->has_value());
    ASSERT_TRUE(secrets.set("deviceToken", "tok").ok());
    EXPECT_EQ(**secrets.get("deviceToken"), "tok");
    EXPECT_EQ(test::read_bytes(file), R"({"deviceToken":"tok"})");
  }
}

TEST(OutsideJson, KeepsMemberOrderAndTakesTheLastOfARepeatedName) {
  auto read = read_json(R"({"b":1,"a":[true,null,{"z":"x","y":2.5}],"b":3,"c":{}})",
                        {.source = "t", .max_bytes = 1024});
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->dump(), R"({"b":3,"a":[true,null,{"z":"x","y":2.5}],"c":{}})");
  for (const char* broken :
       {"", "{", R"({"a":1} x)", R"({"a":1,})", "[1,]", "/* */ 1", "\"\\x\""}) {
    EXPECT_EQ(failure(read_json(broken, {.source = "t", .max_bytes = 1024})), "t is not valid JSON")
        << broken;
  }
  // The bounds themselves are allowed: 64 levels, and exactly the size.
  std::string deepest = std::string(64, '[') + std::string(64, ']');
  EXPECT_TRUE(read_json(deepest, {.source = "t", .max_bytes = deepest.size()}).ok());
  EXPECT_EQ(failure(read_json("[" + deepest + "]", {.source = "t", .max_bytes = 1024})),
            "t is nested deeper than 64 levels");
  EXPECT_EQ(failure(read_json(deepest, {.source = "t", .max_bytes = deepest.size() - 1})),
            "t is larger than 127 bytes");
  // A repeated name is not a new member.
  EXPECT_TRUE(
      read_json(R"({"a":1,"b":2,"a":3})", {.source = "t", .max_bytes = 64, .max_members = 2}).ok());
}

// With the member bound lifted, 100 000 members read in their order: building the object costs
// no search of the members already read (the library's own reader took 12.8 s over this).
TEST(OutsideJson, AHundredThousandMembersReadInOrder) {
  std::string text = many_members(100000);
  auto read = read_json(text, {.source = "t", .max_bytes = text.size(), .max_members = 100000});
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_EQ(read->size(), 100000u);
  EXPECT_EQ(read->begin().key(), "aaa");
  EXPECT_EQ(read->dump(), text);
}

}  // namespace
}  // namespace sv
