// Notifications on Windows: attribution, the toast's content, and the balloon where Wine has no
// toasts.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <shobjidl.h>

#include "notify/notifier.h"
#include "platform/windows/notifier_windows.h"
#include "platform/windows/tray_windows.h"
#include "tray/tray.h"
#include "windows/win_support.h"

namespace sv::test::windows {
namespace {

using platform::windows::runs_from_build_output;
using platform::windows::toast_xml;

TEST(NotifierWindowsTest, OnlyABuildOutputFolderGoesWithoutTheIdentifier) {
  struct Case {
    const wchar_t* executable;
    bool build_output;
  };
  const Case cases[] = {
      {L"C:\\src\\companion\\target\\debug\\starvane.exe", true},
      {L"C:\\src\\companion\\target\\release\\starvane.exe", true},
      {L"C:\\Users\\p\\AppData\\Local\\Programs\\Starvane Companion\\starvane.exe", false},
      {L"C:\\src\\target\\debug\\deps\\starvane.exe", false},  // not directly inside
      {L"C:\\src\\mytarget\\release\\starvane.exe", false},
      {L"C:\\src\\target\\releases\\starvane.exe", false},
      {L"C:\\target\\starvane.exe", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runs_from_build_output(c.executable), c.build_output)
        << std::filesystem::path(c.executable).string();
  }
}

TEST(NotifierWindowsTest, TheToastShowsTitleThenBodyAsText) {
  EXPECT_EQ(toast_xml("Docked", "Arrived at <Vega> & \"Rigel's\" dock\x01"),
            L"<toast><visual><binding template=\"ToastGeneric\"><text>Docked</text>"
            L"<text>Arrived at &lt;Vega&gt; &amp; &quot;Rigel&apos;s&quot; dock</text>"
            L"</binding></visual></toast>");
}

// The process carries the identifier from before its first window (single_instance_windows_test).
TEST(NotifierWindowsTest, WithoutToastsTheTrayIconShowsABalloon) {
  if (!have_desktop()) GTEST_SKIP() << "no display for Wine's windows";
  auto tray = tray::create_tray({.id = "sv-tray",
                                 .tooltip = "Starvane Companion",
                                 .rgba = std::vector<std::uint8_t>(32 * 32 * 4, 0xff),
                                 .menu = {{"quit", "Quit"}}});
  ASSERT_TRUE(tray) << tray.error().message;
  const std::string app_id = "com.starvane.companion.test";
  notify::Notifier notifier(app_id, L"C:\\Programs\\Starvane Companion\\starvane.exe");

  // Any thread, never waiting: here from a worker, as the bridge's notification group does.
  std::thread([&] { notifier.show("Docked", "At Vega Station"); }).join();
  EXPECT_TRUE(pump_until([] { return platform::windows::tray_balloons_shown() == 1; }));
}

}  // namespace
}  // namespace sv::test::windows
