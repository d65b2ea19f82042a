// The Windows main loop quitting, and the text conversions at the Win32 calls.
#include "platform/main_thread.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

#include "platform/main_loop.h"
#include "platform/windows/wide.h"

namespace sv::platform {
namespace {

TEST(MainThread, QuitEndsTheLoopOnceTheCurrentTaskIsDone) {
  std::vector<std::string> steps;
  run_on_main([&] {
    run_on_main([&] { steps.push_back("posted before quitting"); });
    quit_main_loop();
    steps.push_back("rest of the task");
  });
  std::thread([&] { run_on_main([&] { steps.push_back("first"); }); }).join();
  run_main_loop();
  // The quit request waits behind what was already posted.
  EXPECT_EQ(steps,
            (std::vector<std::string>{"rest of the task", "first", "posted before quitting"}));
}

TEST(WideText, Utf8AndUtf16RoundTripAndBrokenBytesBecomeReplacementCharacters) {
  using windows::narrow;
  using windows::widen;
  for (const char* text : {"", "plain", "caf\xC3\xA9", "\xF0\x9F\x9A\x80 rocket", "a\tb\"c"}) {
    EXPECT_EQ(narrow(widen(text)), text);
  }
  EXPECT_EQ(widen("caf\xC3\xA9"), L"caf\u00e9");
  EXPECT_EQ(widen("\xF0\x9F\x9A\x80"), L"\U0001F680");
  EXPECT_EQ(widen("a\xFF"
                  "b"),
            L"a\uFFFDb");
}

}  // namespace
}  // namespace sv::platform
