// Two real processes meeting through the named mutex and the hidden window: the second copy is
// this test program started again in the "guard" role (child_process_test.cpp), which exits with
// 10 + the role the guard gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/desktop.h"
#include "support/scratch.h"
#include "windows/import_hook.h"
#include "windows/win_support.h"

namespace sv::test::windows {
namespace {

using platform::windows::narrow;
using platform::windows::widen;
using single_instance::Handover;
using single_instance::Role;

constexpr long kRunning = 10 + static_cast<long>(Role::kRunningCopy);
constexpr long kHandedOver = 10 + static_cast<long>(Role::kHandedOver);
constexpr long kUnguarded = 10 + static_cast<long>(Role::kUnguarded);

class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_desktop()) GTEST_SKIP() << "no display for Wine's windows";
  }

  long second_copy(std::vector<std::wstring> arguments = {},
                   const std::filesystem::path& folder = {}) {
    auto child = start_child({.role = L"guard",
                              .arguments = std::move(arguments),
                              .environment = {{kAppIdVariable, widen(app_id_)}},
                              .working_directory = folder});
    if (!child) return -2;
    return wait_for_child(child);
  }

  const std::string app_id_ = unique_name("guard");
};

TEST_F(SingleInstanceTest, ASecondCopyHandsItsFolderAndCommandLineToTheRunningOne) {
  std::vector<Handover> received;
  auto first = platform::guard_single_instance(
      app_id_, [&](Handover handover) { received.push_back(std::move(handover)); });
  ASSERT_EQ(first.role, Role::kRunningCopy);
  ASSERT_TRUE(first.guard);

  ScratchFolder scratch;
  const auto folder = scratch / "dossier été";
  std::filesystem::create_directory(folder);
  EXPECT_EQ(second_copy({L"a|b", L"日本 語", L""}, folder), kHandedOver);

  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(std::filesystem::equivalent(
      std::filesystem::path(widen(received[0].working_directory)), folder));
  // The program first, then the arguments, split again at every "|".
  ASSERT_EQ(received[0].arguments.size(), 5u);
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(widen(received[0].arguments[0])),
                                          own_executable()));
  EXPECT_EQ(
      std::vector<std::string>(received[0].arguments.begin() + 1, received[0].arguments.end()),
      (std::vector<std::string>{"a", "b", "日本 語", ""}));

  // Once the running copy lets go, the next launch runs in its place.
  first.guard.reset();
  EXPECT_EQ(second_copy(), kRunning);
}

TEST_F(SingleInstanceTest, TheHiddenWindowIsNamedAfterTheIdentifierAndIgnoresOtherTags) {
  int handovers = 0;
  auto first = platform::guard_single_instance(app_id_, [&](Handover) { ++handovers; });
  ASSERT_EQ(first.role, Role::kRunningCopy);
  HWND window = ::FindWindowW(widen(app_id_ + "-sic").c_str(), widen(app_id_ + "-siw").c_str());
  ASSERT_TRUE(window);
  const auto extended = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
  for (LONG_PTR style : std::initializer_list<LONG_PTR>{WS_EX_NOACTIVATE, WS_EX_LAYERED,
                                                        WS_EX_TOOLWINDOW, WS_EX_TRANSPARENT}) {
    EXPECT_EQ(extended & style, style);
  }
  EXPECT_EQ(::GetWindowLongPtrW(window, GWL_STYLE) & (WS_POPUP | WS_VISIBLE),
            static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));

  char payload[] = "C:\\|prog.exe";
  COPYDATASTRUCT other{7, sizeof(payload), payload};
  EXPECT_EQ(::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), 1);
  EXPECT_EQ(handovers, 0);
  COPYDATASTRUCT tagged{single_instance::kHandoverTag, sizeof(payload), payload};
  EXPECT_EQ(::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&tagged)), 1);
  EXPECT_EQ(handovers, 1);

  // Released at the exit event: no window left to hand over to.
  first.guard.reset();
  EXPECT_FALSE(::FindWindowW(widen(app_id_ + "-sic").c_str(), widen(app_id_ + "-siw").c_str()));
}

TEST_F(SingleInstanceTest, TheProcessIsNamedBeforeItsFirstWindowAndTakesHandOversFromLowerRights) {
  StartupRecord startup;
  LetThroughRecord let_through;
  ASSERT_TRUE(startup.ready() && let_through.ready());
  auto first = platform::guard_single_instance(app_id_, [](Handover) {});
  ASSERT_EQ(first.role, Role::kRunningCopy);
  // The shell reads the identifier once, when the process shows its first window.
  ASSERT_FALSE(startup.events.empty());
  EXPECT_EQ(startup.events.front(), "id " + app_id_);
  EXPECT_NE(std::find(startup.events.begin(), startup.events.end(), "window"),
            startup.events.end());
  // An elevated copy still hears from a normal second launch.
  HWND window = ::FindWindowW(widen(app_id_ + "-sic").c_str(), widen(app_id_ + "-siw").c_str());
  ASSERT_TRUE(window);
  EXPECT_TRUE(let_through.contains(window, WM_COPYDATA));
}

TEST_F(SingleInstanceTest, AMutexWithoutAWindowLetsTheSecondCopyRunUnguardedAfterWaiting) {
  // A first copy that has taken the mutex but not yet made its window (or never will).
  UniqueHandle held(::CreateMutexW(nullptr, TRUE, widen(app_id_ + "-sim").c_str()));
  ASSERT_TRUE(held);
  EXPECT_EQ(second_copy(), kUnguarded);
}

}  // namespace
}  // namespace sv::test::windows
