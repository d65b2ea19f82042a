// The Windows main loop: work handed over from other threads, and quitting.
#include "platform/main_thread.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/main_loop.h"
#include "platform/windows/wide.h"
#include "support/main_loop.h"

namespace sv::platform {
namespace {

TEST(MainThread, WorkFromOtherThreadsRunsOnTheMainThreadInTheOrderEachPosted) {
  constexpr int kThreads = 4, kEach = 2000;
  const DWORD main_thread = ::GetCurrentThreadId();
  std::vector<int> seen;  // main thread only
  std::atomic<int> elsewhere{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        run_on_main([&, value = t * kEach + i] {
          if (::GetCurrentThreadId() != main_thread) ++elsewhere;
          seen.push_back(value);
        });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  test::run_main_loop_until([&] { return seen.size() == kThreads * kEach; });
  EXPECT_EQ(elsewhere, 0);
  std::vector<int> last(kThreads, -1);
  for (int value : seen) {
    const int thread = value / kEach;
    EXPECT_LT(last[thread], value) << "out of order";
    last[thread] = value;
  }
}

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
