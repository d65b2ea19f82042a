#include "common/markup.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

TEST(Markup, EscapesWhatMarkupReadersWouldInterpret) {
  EXPECT_EQ(escape_markup(R"(<b>Vega</b> & "Sol's")"), R"(&lt;b&gt;Vega&lt;/b&gt; &amp; "Sol's")");
  EXPECT_EQ(escape_markup("&amp;"), "&amp;amp;");  // an entity in backend text shows as written
  EXPECT_EQ(escape_markup(""), "");
}

TEST(Markup, CapsAtWholeCharactersWithAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string capped;
  };
  const Case cases[] = {
      {"abc", 3, "abc"},                                      // exactly at the cap: untouched
      {"abcd", 3, "ab\u2026"},                                // the ellipsis counts
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},  // two-byte characters stay whole
      {"\U0001F680\U0001F680\U0001F680", 2, "\U0001F680\u2026"},
      {"ok\xFF", 5, "ok\uFFFD"},  // malformed bytes become U+FFFD
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cap_characters(c.text, c.max), c.capped) << c.text << " / " << c.max;
  }
}

}  // namespace
}  // namespace sv
