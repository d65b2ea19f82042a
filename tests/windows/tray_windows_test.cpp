// The tray icon with Wine's own notification area: added, modified and deleted through
// Shell_NotifyIconW, its events as the shell delivers them (version 4), and the tooltip's cut.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <shellapi.h>

#include <optional>

#include "platform/windows/tray_windows.h"
#include "tray/tray.h"
#include "windows/import_hook.h"
#include "windows/win_support.h"

namespace sv::test::windows {
namespace {

using platform::windows::kTrayMessage;
using platform::windows::tray_tip;
using platform::windows::tray_window;

TEST(TrayTipTest, CutsAt127Utf16UnitsBetweenWholeCharacters) {
  const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E: two UTF-16 units
  struct Case {
    std::string text;
    std::wstring tip;
  };
  const Case cases[] = {
      {"", L""},
      {"Starvane Companion", L"Starvane Companion"},
      {std::string(127, 'a'), std::wstring(127, L'a')},
      {std::string(200, 'a'), std::wstring(127, L'a')},
      // A pair that would end at unit 128 is left out whole, not halved.
      {std::string(126, 'a') + clef, std::wstring(126, L'a')},
      {std::string(125, 'a') + clef + "b", std::wstring(125, L'a') + L"\U0001D11E"},
      // Two-byte characters count one unit each.
      {[] {
         std::string text;
         for (int i = 0; i < 130; ++i) text += "\xC3\xA9";
         return text;
       }(),
       std::wstring(127, L'\u00E9')},
      {"Vega \xFF dock", L"Vega \uFFFD dock"},
  };
  for (const auto& c : cases) {
    const std::wstring tip = tray_tip(c.text);
    EXPECT_EQ(tip, c.tip) << c.text;
    EXPECT_LE(tip.size(), 127u);
  }
}

class TrayWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_desktop()) GTEST_SKIP() << "no display for Wine's windows";
    let_through_ = std::make_unique<LetThroughRecord>();
    tray::TraySpec spec{
        .id = "sv-tray",
        .tooltip = "Starvane Companion",
        .title = "Starvane Companion",
        .rgba = std::vector<std::uint8_t>(32 * 32 * 4, 0x80),
        .menu = {{"show", "Show Starvane"}, {"quit", "Quit"}},
        .on_activate = [this] { ++activations_; },
        .on_menu_item = [this](const std::string& id) { chosen_.push_back(id); },
    };
    auto made = tray::create_tray(std::move(spec));
    ASSERT_TRUE(made) << made.error().message;
    tray_ = std::move(*made);
    ASSERT_TRUE(tray_window());
  }

  // Whether the notification area holds our icon: only an existing icon can be modified.
  static bool icon_present(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_TIP | NIF_SHOWTIP;
    wcscpy(data.szTip, L"probe");
    return ::Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  // As the shell sends it with version 4: the anchor in wparam, the event and the icon in lparam.
  static void event(UINT what, POINT anchor = {10, 10}) {
    ::SendMessageW(tray_window(), kTrayMessage, MAKEWPARAM(anchor.x, anchor.y),
                   MAKELPARAM(what, 1));
  }

  std::unique_ptr<LetThroughRecord> let_through_;
  std::unique_ptr<tray::Tray> tray_;
  int activations_ = 0;
  std::vector<std::string> chosen_;
};

TEST_F(TrayWindowsTest, TheIconIsAddedModifiedAndDeleted) {
  HWND window = tray_window();
  EXPECT_TRUE(icon_present(window));
  tray_->set_tooltip(std::string(200, 'x'));
  tray_->set_tooltip("");
  EXPECT_TRUE(icon_present(window));
  tray_.reset();
  EXPECT_FALSE(tray_window());
  EXPECT_FALSE(icon_present(window));
}

TEST_F(TrayWindowsTest, SelectingTheIconActivatesByMouseOrKeyboard) {
  // The shell follows a left click's release with NIN_SELECT: acting on both would act twice.
  for (UINT other : std::initializer_list<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                                                WM_MBUTTONUP, WM_MOUSEMOVE, WM_RBUTTONDOWN,
                                                WM_RBUTTONUP, static_cast<UINT>(NIN_POPUPOPEN)}) {
    event(other);
  }
  EXPECT_EQ(activations_, 0);
  event(NIN_SELECT);
  EXPECT_EQ(activations_, 1);
  // Space or Enter on the icon focused from the keyboard (Win+B, arrows).
  event(NIN_KEYSELECT);
  EXPECT_EQ(activations_, 2);
}

TEST_F(TrayWindowsTest, TheContextMenuOpensAtTheAnchorWithoutActivatingAndClosesWithoutAChoice) {
  static std::optional<RECT> menu_rect;
  menu_rect.reset();
  // The pointer elsewhere: a menu asked for from the keyboard belongs at the icon.
  ::SetCursorPos(40, 40);
  // Runs inside the menu's own modal loop.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND menu = ::FindWindowW(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0x8000)), nullptr);
    RECT rect{};
    if (menu && ::IsWindowVisible(menu) && ::GetWindowRect(menu, &rect)) menu_rect = rect;
    ::EndMenu();
  });
  event(WM_CONTEXTMENU, {300, 200});
  ::KillTimer(nullptr, timer);
  ASSERT_TRUE(menu_rect);
  EXPECT_EQ(menu_rect->left, 300);
  EXPECT_EQ(menu_rect->top, 200);
  EXPECT_EQ(activations_, 0);
  EXPECT_TRUE(chosen_.empty());
}

TEST_F(TrayWindowsTest, TheIconComesBackWhenTheTaskbarIsCreatedAgain) {
  HWND window = tray_window();
  // Explorer restarted: its new notification area knows nothing of the icon.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = 1;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &data));
  EXPECT_FALSE(icon_present(window));
  ::SendMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(icon_present(window));
  // Explorer runs with normal rights: an elevated copy hears its announcement only when its
  // window lets it through.
  ASSERT_TRUE(let_through_->ready());
  EXPECT_TRUE(let_through_->contains(window, ::RegisterWindowMessageW(L"TaskbarCreated")));
}

TEST_F(TrayWindowsTest, BalloonsNeedTheIcon) {
  EXPECT_TRUE(platform::windows::show_tray_balloon("Docked", "At Vega Station"));
  EXPECT_EQ(platform::windows::tray_balloons_shown(), 1u);
  tray_.reset();
  EXPECT_FALSE(platform::windows::show_tray_balloon("Docked", "At Vega Station"));
}

}  // namespace
}  // namespace sv::test::windows
