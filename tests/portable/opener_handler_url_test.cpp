// The URL a handler's command line receives: nothing in it can end the argument or start another.
#include <gtest/gtest.h>

#include "opener/handler_url.h"

namespace sv::opener {
namespace {

using namespace std::string_literals;

TEST(HandlerUrlTest, EncodesWhatWouldSplitTheArgumentAndKeepsEverythingElse) {
  struct Case {
    std::string url;
    std::string given;
  };
  const Case cases[] = {
      {"https://starvane.example/dock?at=vega#map", "https://starvane.example/dock?at=vega#map"},
      {"mailto:pilot@starvane.example?subject=Hi there",
       "mailto:pilot@starvane.example?subject=Hi%20there"},
      {R"(mailto:a@b.example?subject=x" --new-window "file:///C:/)",
       "mailto:a@b.example?subject=x%22%20--new-window%20%22file:///C:/"},
      {"tel:+1 555\t0100", "tel:+1%20555%090100"},
      {"https://a.example/\r\nx\x01y\x7F"s, "https://a.example/%0D%0Ax%01y%7F"},
      {"https://a.example/\0z"s, "https://a.example/%00z"},
      // Already encoded, reserved or not ASCII: left exactly as written.
      {"https://a.example/%22?q=a+b&r=%20#f", "https://a.example/%22?q=a+b&r=%20#f"},
      {"https://a.example/\xC3\xA9t\xC3\xA9", "https://a.example/\xC3\xA9t\xC3\xA9"},
      {"https://a.example/<a>|^&'`\\", "https://a.example/<a>|^&'`\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_for_handler(c.url), c.given) << c.url;
}

}  // namespace
}  // namespace sv::opener
