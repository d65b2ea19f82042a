/*
 * Tests cut_tooltip, which shortens UTF-8 text to a limit counted in UTF-16 units, 127 unless
 * another is given, and returns UTF-8. The tables pair an input with the exact text expected,
 * first for well-formed text, then for malformed bytes; a few small limits follow.
 */
#include <gtest/gtest.h>

#include "tray/tooltip.h"

namespace sv::tray {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kEmoji = "\xF0\x9F\x9A\x80";  // U+1F680, two UTF-16 units
const std::string kFffd = "\xEF\xBF\xBD";

// An emoji needs two units: after 125 letters it ends at 127 and fits, after 126 it would end at
// 128 and is dropped whole. Of 70 emoji 63 stay, 126 units, because the next one would need unit
// 128.
TEST(CutTooltip, CountsUtf16UnitsAndCutsOnlyBetweenCharacters) {
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  for (const Case& c : {
           Case{"empty", "", ""},
           Case{"short text unchanged", "Docked · 1,200 gold", "Docked · 1,200 gold"},
           Case{"200 ASCII characters", repeat("a", 200), repeat("a", 127)},
           Case{"two-byte characters count once", repeat("\xC3\xA9", 200), repeat("\xC3\xA9", 127)},
           Case{"three-byte characters count once", repeat("\xE2\x82\xAC", 130),
                repeat("\xE2\x82\xAC", 127)},
           Case{"surrogate pair fits exactly", repeat("a", 125) + kEmoji,
                repeat("a", 125) + kEmoji},
           Case{"surrogate pair is not split", repeat("a", 126) + kEmoji, repeat("a", 126)},
           Case{"only pairs", repeat(kEmoji, 70), repeat(kEmoji, 63)},
       }) {
    EXPECT_EQ(cut_tooltip(c.input), c.expected) << c.what;
  }
}

// A replacement counts as one unit, so 200 bad bytes come out as 127 replacements.
TEST(CutTooltip, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  for (const Case& c : {
           // The literal is in two parts because a b right after \xFF would be read as another hex
           // digit.
           Case{"stray byte",
                "a\xFF"
                "b",
                "a" + kFffd + "b"},
           Case{"lone continuation", "\x80", kFffd},
           Case{"sequence cut short at the end", "ab\xE2\x82", "ab" + kFffd},
           Case{"sequence cut short mid-text", "\xE2\x82z", kFffd + "z"},
           Case{"overlong slash", "\xC0\xAF", kFffd + kFffd},
           Case{"encoded surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
           Case{"beyond U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
           Case{"replacements count toward the limit", repeat("\xFF", 200), repeat(kFffd, 127)},
       }) {
    EXPECT_EQ(cut_tooltip(c.input), c.expected) << c.what;
  }
}

TEST(CutTooltip, HonoursOtherLimits) {
  EXPECT_EQ(cut_tooltip("abc", 2), "ab");
  // The letter and the emoji make three units, so a limit of 2 leaves the letter alone.
  EXPECT_EQ(cut_tooltip("a" + kEmoji, 2), "a");
  EXPECT_EQ(cut_tooltip("abc", 0), "");
}

}  // namespace
}  // namespace sv::tray
