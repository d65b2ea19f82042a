// The main window on Win32: its size in physical pixels at every scale, and a real window (under
// Wine's display) that is frameless, on the taskbar, on top while pinned, of fixed width, hidden
// by a close request, and that hands its size and its end to what it holds.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on

#include "platform/windows/main_window.h"
#include "platform/windows/window_metrics.h"
#include "windows/win_support.h"

namespace sv::test::windows {
namespace {

using platform::windows::MainWindow;
using platform::windows::physical_size;
using platform::windows::size_limits;

TEST(WindowMetricsTest, FourHundredLogicalPixelsWideAtEveryScale) {
  const window::WindowSettings settings;  // 400 wide, at least 40 high
  struct Case {
    unsigned dpi;  // 96 is 100 %
    int logical_height;
    int width, height;  // physical, inner
  };
  const Case cases[] = {
      {96, 40, 400, 40},
      {96, 120, 400, 120},
      {120, 40, 500, 50},
      {120, 120, 500, 150},
      {144, 40, 600, 60},
      {144, 120, 600, 180},  // 150 %: 400 × 120 becomes 600 × 180
      {168, 100, 700, 175},
      {192, 57, 800, 114},
      // Below the least height: the least height, at every scale.
      {96, 10, 400, 40},
      {144, 0, 600, 60},
      {120, -5, 500, 50},
      // 125 % of an odd height rounds to the nearest pixel.
      {120, 41, 500, 51},
      {120, 43, 500, 54},
  };
  for (const Case& c : cases) {
    const window::Size size = physical_size(settings, c.logical_height, c.dpi);
    EXPECT_EQ(size.width, c.width) << c.dpi << " dpi, " << c.logical_height;
    EXPECT_EQ(size.height, c.height) << c.dpi << " dpi, " << c.logical_height;
    EXPECT_EQ(size_limits(settings, c.dpi).width, c.width);
  }
}

struct Content final : platform::windows::WindowContent {
  std::vector<RECT> fitted;
  int moves = 0;
  int focus = 0;
  bool closed = false;
  HWND window = nullptr;
  bool window_alive_at_close = false;
  void fit(const RECT& client) override { fitted.push_back(client); }
  void window_moved() override { ++moves; }
  void take_focus() override { ++focus; }
  void close() override {
    closed = true;
    window_alive_at_close = ::IsWindow(window) != FALSE;
  }
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_desktop()) GTEST_SKIP() << "no display for Wine";
    auto created = MainWindow::create(settings);
    ASSERT_TRUE(created) << created.error().message;
    window = std::move(*created);
    hwnd = window->native_handle();
  }
  // The scale the window is on, as the window itself reads it.
  unsigned dpi() const { return ::GetDpiForWindow(hwnd); }

  window::WindowSettings settings;
  std::unique_ptr<MainWindow> window;
  HWND hwnd = nullptr;
};

TEST_F(MainWindowTest, IsAFramelessTopmostStripWithATaskbarButton) {
  const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
  const LONG_PTR extended = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_TRUE(extended & WS_EX_APPWINDOW);
  EXPECT_FALSE(extended & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(extended & WS_EX_NOREDIRECTIONBITMAP);
  EXPECT_TRUE(window->always_on_top());
  EXPECT_EQ(window->title(), "Starvane Companion");
  EXPECT_FALSE(window->decorated());
  EXPECT_TRUE(window->resizable());
  // No frame: the whole window is the page's.
  EXPECT_EQ(window->inner_size().width, window->outer_size().width);
  EXPECT_EQ(window->inner_size().height, window->outer_size().height);
  EXPECT_EQ(window->inner_size().width, physical_size(settings, 40, dpi()).width);
  EXPECT_EQ(window->inner_size().height, physical_size(settings, 40, dpi()).height);
  EXPECT_DOUBLE_EQ(window->scale_factor(), dpi() / 96.0);

  window->set_always_on_top(false);
  EXPECT_FALSE(window->always_on_top());
  window->set_always_on_top(true);
  EXPECT_TRUE(window->always_on_top());
}

TEST_F(MainWindowTest, KeepsItsWidthAndLeastHeightWhateverIsAsked) {
  Content content;
  content.window = hwnd;
  window->set_content(&content);
  window->set_logical_size(300, 120);
  EXPECT_EQ(window->inner_size().width, physical_size(settings, 120, dpi()).width);
  EXPECT_EQ(window->inner_size().height, physical_size(settings, 120, dpi()).height);
  ASSERT_FALSE(content.fitted.empty());
  EXPECT_EQ(content.fitted.back().right, window->inner_size().width);
  EXPECT_EQ(content.fitted.back().bottom, window->inner_size().height);
  window->set_logical_size(400, 10);
  EXPECT_EQ(window->inner_size().height, physical_size(settings, 40, dpi()).height);

  // What dragging an edge may reach: one width, the least height and no height limit.
  MINMAXINFO limits{};
  limits.ptMaxTrackSize = {10000, 10000};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, size_limits(settings, dpi()).width);
  EXPECT_EQ(limits.ptMaxTrackSize.x, size_limits(settings, dpi()).width);
  EXPECT_EQ(limits.ptMinTrackSize.y, size_limits(settings, dpi()).min_height);
  EXPECT_EQ(limits.ptMaxTrackSize.y, 10000);
  window->set_content(nullptr);
}

TEST_F(MainWindowTest, ACloseRequestHidesAndShowingBringsItBack) {
  window->show_and_focus();
  pump_until([&] { return window->visible(); }, std::chrono::seconds(5));
  ASSERT_TRUE(window->visible());
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);  // Alt+F4, the system menu's close
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_FALSE(window->visible());
  window->show();
  EXPECT_TRUE(window->visible());
  window->hide();
  EXPECT_FALSE(window->visible());
  window->toggle();
  EXPECT_TRUE(window->visible());
  window->toggle();
  EXPECT_FALSE(window->visible());
}

TEST_F(MainWindowTest, ItsContentGoesBeforeTheWindowDoes) {
  Content content;
  content.window = hwnd;
  window->set_content(&content);
  window.reset();
  EXPECT_TRUE(content.closed);
  EXPECT_TRUE(content.window_alive_at_close);
  EXPECT_FALSE(::IsWindow(hwnd));
}

}  // namespace
}  // namespace sv::test::windows
