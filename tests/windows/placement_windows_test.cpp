// Placement on a real Win32 window in Wine's profile: the file in the roaming application-data
// folder, moves followed through the window's own messages, the restore at the next start.
#include <gtest/gtest.h>

#include "placement/placement_store.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/windows/native_window.h"
#include "support/scratch.h"
#include "windows/win_support.h"

namespace sv::test::windows {
namespace {

using placement::Point;

// A plain top-level window standing in for the main window: only what placement uses does
// anything.
class PlainWindow final : public window::Window, public platform::windows::NativeWindow {
 public:
  PlainWindow(int x, int y)
      : window_(::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"placement", WS_POPUP, x, y, 400,
                                  40, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr)) {}
  ~PlainWindow() override {
    if (window_) ::DestroyWindow(window_);
  }
  HWND native_handle() const override { return window_; }

  const std::string& label() const override { return label_; }
  std::string title() const override { return "placement"; }
  void show_and_focus() override { ::ShowWindow(window_, SW_SHOW); }
  void show() override { ::ShowWindow(window_, SW_SHOWNOACTIVATE); }
  void hide() override { ::ShowWindow(window_, SW_HIDE); }
  void focus() override {}
  void minimize() override { ::ShowWindow(window_, SW_MINIMIZE); }
  void unminimize() override { ::ShowWindow(window_, SW_RESTORE); }
  void toggle_maximize() override {}
  void start_dragging() override {}
  void set_logical_size(int, int) override {}
  void set_always_on_top(bool) override {}
  bool always_on_top() const override { return false; }
  bool visible() const override { return ::IsWindowVisible(window_); }
  bool focused() const override { return false; }
  bool minimized() const override { return ::IsIconic(window_); }
  bool maximized() const override { return false; }
  bool fullscreen() const override { return false; }
  bool decorated() const override { return false; }
  bool resizable() const override { return false; }
  double scale_factor() const override { return 1; }
  window::Size inner_size() const override { return {}; }
  window::Size outer_size() const override { return {}; }
  window::Point inner_position() const override { return {}; }
  window::Point outer_position() const override {
    RECT frame{};
    ::GetWindowRect(window_, &frame);
    return {frame.left, frame.top};
  }
  window::Point cursor_position() const override { return {}; }
  std::optional<window::Monitor> current_monitor() const override { return std::nullopt; }
  std::optional<window::Monitor> primary_monitor() const override { return std::nullopt; }
  std::vector<window::Monitor> monitors() const override { return {}; }

  void move(int x, int y) {
    ::SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

 private:
  std::string label_ = "main";
  HWND window_;
};

class PlacementWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_desktop()) GTEST_SKIP() << "no display for Wine's windows";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(platform::config_dir(app_id_), ignored);
  }

  std::optional<Point> recorded(const placement::PlacementStore& store) {
    const auto* record = store.placements().find("main");
    if (!record) return std::nullopt;
    return Point{record->x, record->y};
  }

  const std::string app_id_ = unique_name("placement");
  const std::filesystem::path file_ = platform::config_dir(app_id_) / ".window-state.json";
};

TEST_F(PlacementWindowsTest, MovesAreRecordedSavedInTheRoamingFolderAndRestoredAtTheNextStart) {
  {
    PlainWindow window(20, 30);
    window.show();
    placement::PlacementStore store(file_);
    store.load();
    auto tracking = platform::track_placement(store, "main", window);
    ASSERT_TRUE(tracking);
    // No record yet: where the system put the window is recorded.
    EXPECT_EQ(recorded(store), (Point{20, 30}));

    window.move(100, 200);
    EXPECT_EQ(recorded(store), (Point{100, 200}));
    // Minimised windows sit far off screen; that place is not the player's.
    window.minimize();
    EXPECT_EQ(recorded(store), (Point{100, 200}));
    window.unminimize();

    window.move(120, 210);
    window.hide();  // a close request: the place is taken on the way
    EXPECT_EQ(recorded(store), (Point{120, 210}));
    ASSERT_TRUE(store.save({{tracking->label(), &tracking->window()}}));
  }
  // The roaming application-data folder of Wine's profile, under the identifier.
  EXPECT_NE(file_.wstring().find(L"AppData\\Roaming\\"), std::wstring::npos) << file_.string();
  ASSERT_TRUE(std::filesystem::exists(file_));

  PlainWindow next(5, 5);
  placement::PlacementStore store(file_);
  store.load();
  auto tracking = platform::track_placement(store, "main", next);
  ASSERT_TRUE(tracking);
  EXPECT_EQ(next.outer_position().x, 120);
  EXPECT_EQ(next.outer_position().y, 210);
  // The restoring move itself is not recorded as the player's; the record stays as it was.
  EXPECT_EQ(recorded(store), (Point{120, 210}));
}

TEST_F(PlacementWindowsTest, ARecordOffEveryMonitorLeavesTheWindowWhereTheSystemPutIt) {
  {
    std::filesystem::create_directories(file_.parent_path());
    write_bytes(file_, R"({"main": {"width": 400, "height": 40, "x": 50000, "y": 50000,
      "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": false,
      "fullscreen": false}})");
  }
  PlainWindow window(30, 40);
  placement::PlacementStore store(file_);
  store.load();
  auto tracking = platform::track_placement(store, "main", window);
  ASSERT_TRUE(tracking);
  EXPECT_EQ(window.outer_position().x, 30);
  EXPECT_EQ(window.outer_position().y, 40);
}

}  // namespace
}  // namespace sv::test::windows
