// The services that act on the main window itself: bringing it forward for a second launch, and
// putting it back where it was left.
#include "platform/desktop.h"

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <commctrl.h>

#include "platform/windows/native_window.h"
#include "platform/windows/wide.h"

namespace sv::platform {
namespace {

using placement::MonitorArea;
using placement::Point;

class Win32PlacementWindow final : public placement::PlacementWindow {
 public:
  explicit Win32PlacementWindow(HWND window) : window_(window) {}

  Result<Point> outer_position() override {
    RECT frame{};
    if (!::GetWindowRect(window_, &frame)) {
      return Fail(windows::error_text("cannot read the window's position"));
    }
    return Point{frame.left, frame.top};
  }
  Result<bool> is_maximized() override { return ::IsZoomed(window_) != FALSE; }
  Result<bool> is_minimized() override { return ::IsIconic(window_) != FALSE; }

  // Windows moves at once: the restore guard the store holds covers the move's own messages.
  Status move_to(Point outer) override {
    if (!::SetWindowPos(window_, nullptr, outer.x, outer.y, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER)) {
      return Fail(windows::error_text("cannot move the window"));
    }
    return Ok();
  }

  std::vector<MonitorArea> monitors() override {
    std::vector<MonitorArea> areas;
    ::EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
          MONITORINFO info{};
          info.cbSize = sizeof(info);
          if (::GetMonitorInfoW(monitor, &info)) {
            const RECT& area = info.rcMonitor;
            reinterpret_cast<std::vector<MonitorArea>*>(data)->push_back(
                {area.left, area.top, area.right - area.left, area.bottom - area.top});
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&areas));
    return areas;
  }

 private:
  HWND window_;
};

// Follows the window's moves from its own messages, seen through a subclass so the window's
// procedure needs to know nothing of placement.
class Win32PlacementTracking final : public PlacementTracking {
 public:
  Win32PlacementTracking(placement::PlacementStore& store, std::string label, HWND window)
      : store_(store), label_(std::move(label)), hwnd_(window), window_(window) {}

  ~Win32PlacementTracking() override {
    if (subclassed_) ::RemoveWindowSubclass(hwnd_, &Win32PlacementTracking::procedure, kSubclassId);
  }

  bool attach() {
    store_.restore(label_, window_);
    if (auto position = window_.outer_position()) last_reported_ = *position;
    subclassed_ = ::SetWindowSubclass(hwnd_, &Win32PlacementTracking::procedure, kSubclassId,
                                      reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    return subclassed_;
  }

  placement::PlacementWindow& window() override { return window_; }
  const std::string& label() const override { return label_; }

 private:
  static constexpr UINT_PTR kSubclassId = 0x5356;  // "SV"

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                    UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<Win32PlacementTracking*>(data);
    switch (message) {
      case WM_WINDOWPOSCHANGED: {
        const auto* change = reinterpret_cast<const WINDOWPOS*>(lparam);
        if (!(change->flags & SWP_NOMOVE)) self->on_move();
        break;
      }
      case WM_SHOWWINDOW:
        // A close request hides the window: its place is taken on the way.
        if (!wparam) (void)self->store_.update_from_window(self->label_, self->window_);
        break;
      case WM_NCDESTROY:
        ::RemoveWindowSubclass(window, &Win32PlacementTracking::procedure, kSubclassId);
        self->subclassed_ = false;
        break;
      default:
        break;
    }
    return ::DefSubclassProc(window, message, wparam, lparam);
  }

  void on_move() {
    auto position = window_.outer_position();
    if (!position) return;
    // Resizes and z-order changes arrive here too; only a changed position is a move.
    if (last_reported_ == *position) return;
    last_reported_ = *position;
    store_.moved(label_, *position, ::IsIconic(hwnd_) != FALSE);
  }

  placement::PlacementStore& store_;
  std::string label_;
  HWND hwnd_;
  Win32PlacementWindow window_;
  std::optional<Point> last_reported_;
  bool subclassed_ = false;
};

}  // namespace

void present_for_launch(window::Window& window) {
  window.unminimize();
  window.show_and_focus();
  // The launch handed its right to the foreground to this process (AllowSetForegroundWindow).
  if (HWND native = windows::native_handle(window)) {
    ::SetForegroundWindow(native);
    ::BringWindowToTop(native);
  }
}

std::unique_ptr<PlacementTracking> track_placement(placement::PlacementStore& store,
                                                   std::string label, window::Window& window) {
  HWND native = windows::native_handle(window);
  if (!native) return nullptr;
  auto tracking = std::make_unique<Win32PlacementTracking>(store, std::move(label), native);
  if (!tracking->attach()) return nullptr;
  return tracking;
}

}  // namespace sv::platform
