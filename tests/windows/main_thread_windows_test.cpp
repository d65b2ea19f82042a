// Work handed to the main thread from workers, and the session's end running the orderly exit.
#include <gtest/gtest.h>

#include <thread>

#include "platform/main_loop.h"
#include "platform/main_thread.h"
#include "platform/windows/session_end.h"
#include "windows/win_support.h"

namespace sv::test::windows {
namespace {

TEST(MainThreadWindowsTest, TasksFromWorkersRunOnTheMainThreadInEachWorkersOrder) {
  constexpr int kWorkers = 4;
  constexpr int kTasks = 250;
  const DWORD main_thread = ::GetCurrentThreadId();
  std::vector<std::vector<int>> seen(kWorkers);
  int elsewhere = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kTasks; ++i) {
        platform::run_on_main([&, w, i] {
          if (::GetCurrentThreadId() != main_thread) ++elsewhere;
          seen[w].push_back(i);
        });
      }
    });
  }
  for (auto& worker : workers) worker.join();
  ASSERT_TRUE(pump_until([&] {
    std::size_t total = 0;
    for (const auto& list : seen) total += list.size();
    return total == kWorkers * kTasks;
  }));
  EXPECT_EQ(elsewhere, 0);
  for (const auto& list : seen) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kTasks));
  }
}

// The end request is set once per process, as the application does at start.
int g_exits = 0;

TEST(SessionEndWindowsTest, TheSessionsEndRunsTheExitOnceAndACancelledEndDoesNot) {
  if (!have_desktop()) GTEST_SKIP() << "no display for Wine's windows";
  platform::on_end_request([] { ++g_exits; });
  HWND window = platform::windows::session_end_window();
  ASSERT_TRUE(window);
  // Asked first: the answer lets the session end, and nothing is run yet.
  EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  EXPECT_EQ(g_exits, 0);
  ::SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);  // another program refused
  EXPECT_EQ(g_exits, 0);
  // Run within the message itself: Windows may end the process as soon as it is answered.
  ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(g_exits, 1);
  ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(g_exits, 1);
}

}  // namespace
}  // namespace sv::test::windows
