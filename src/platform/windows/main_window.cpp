#include "platform/windows/main_window.h"

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <algorithm>

#include "platform/windows/wide.h"
#include "platform/windows/window_metrics.h"
#include "resource_ids.h"

namespace sv::platform::windows {
namespace {

constexpr wchar_t kClassName[] = L"StarvaneCompanionMain";
// No caption or border is drawn (the whole window is client area, see WM_NCCALCSIZE), but the
// sizing frame and the boxes keep what the system does for a window that may be resized,
// minimised and maximised: keyboard sizing, snapping, the taskbar's minimise and restore.
constexpr DWORD kStyle = WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// WS_EX_NOREDIRECTIONBITMAP: the window has no surface of its own for GDI to fill, so nothing of
// it covers the desktop; what shows is the web view's own composited output, with its per-pixel
// transparency. A layered window cannot do this: UpdateLayeredWindow's bitmap hides child windows
// (the web view is one), and a colour key cuts pixels in or out with no partial alpha.
constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_NOREDIRECTIONBITMAP;

HICON load_icon(HINSTANCE instance, int metric_x, int metric_y) {
  return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(STARVANE_ICON_ID), IMAGE_ICON,
                                         ::GetSystemMetrics(metric_x), ::GetSystemMetrics(metric_y),
                                         LR_DEFAULTCOLOR));
}

bool register_class(HINSTANCE instance, WNDPROC procedure) {
  static const bool registered = [&] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kClassName;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A program without the icon resource (the tests) gets the system's default icon.
    window_class.hIcon = load_icon(instance, SM_CXICON, SM_CYICON);
    window_class.hIconSm = load_icon(instance, SM_CXSMICON, SM_CYSMICON);
    // No background brush: nothing of the window's own is painted.
    return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

std::optional<window::Monitor> describe(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (!monitor || !::GetMonitorInfoW(monitor, &info)) return std::nullopt;
  UINT dpi_x = kBaseDpi, dpi_y = kBaseDpi;
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = kBaseDpi;
  const RECT& area = info.rcMonitor;
  return window::Monitor{narrow(info.szDevice),
                         {area.right - area.left, area.bottom - area.top},
                         {area.left, area.top},
                         scale_for(dpi_x)};
}

}  // namespace

Result<std::unique_ptr<MainWindow>> MainWindow::create(const window::WindowSettings& settings) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (!register_class(instance, &MainWindow::procedure)) {
    return Fail(error_text("cannot register the main window's class"));
  }
  std::unique_ptr<MainWindow> self(new MainWindow(settings));
  self->logical_height_ = std::max(settings.initial_height, settings.min_height);

  // Per-monitor (v2) scaling for this window whatever the process was started with; the
  // program's manifest asks for the same.
  DPI_AWARENESS_CONTEXT previous =
      ::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // Only an overlapped window is put where the system puts new windows (a pop-up would go to
  // 0,0); it becomes a pop-up right after.
  HWND window = ::CreateWindowExW(kExStyle | (settings.always_on_top ? WS_EX_TOPMOST : 0),
                                  kClassName, widen(settings.title).c_str(), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, settings.width,
                                  self->logical_height_, nullptr, nullptr, instance, self.get());
  if (previous) ::SetThreadDpiAwarenessContext(previous);
  if (!window) return Fail(error_text("cannot create the main window"));
  ::SetWindowLongPtrW(window, GWL_STYLE, kStyle);
  // No shadow or border from the desktop's compositor either.
  DWMNCRENDERINGPOLICY policy = DWMNCRP_DISABLED;
  ::DwmSetWindowAttribute(window, DWMWA_NCRENDERING_POLICY, &policy, sizeof(policy));

  const window::Size size = physical_size(settings, self->logical_height_, self->dpi());
  ::SetWindowPos(window, nullptr, 0, 0, size.width, size.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return self;
}

MainWindow::~MainWindow() {
  // The web view goes while its parent still exists.
  if (content_) std::exchange(content_, nullptr)->close();
  if (window_) ::DestroyWindow(window_);
}

void MainWindow::set_content(WindowContent* content) {
  content_ = content;
  if (!content_) return;
  RECT client{};
  ::GetClientRect(window_, &client);
  content_->fit(client);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  return self->handle(message, wparam, lparam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCALCSIZE:
      if (wparam) {
        // All of the window is client area. A maximised window reaches past the monitor by its
        // (invisible) sizing frame: that part is cut off.
        if (::IsZoomed(window_)) {
          auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
          const UINT current = dpi();
          const int frame = ::GetSystemMetricsForDpi(SM_CXFRAME, current) +
                            ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, current);
          ::InflateRect(&params->rgrc[0], -frame, -frame);
        }
        return 0;
      }
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const SizeLimits limits = size_limits(settings_, dpi());
      info->ptMinTrackSize = {limits.width, limits.min_height};
      info->ptMaxTrackSize.x = limits.width;
      info->ptMaxSize.x = limits.width;
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the same logical size there, where the system
      // suggests.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      const window::Size size = physical_size(settings_, logical_height_, HIWORD(wparam));
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, size.width, size.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      if (wparam == SIZE_RESTORED) {
        // The player may change the height; a later change of scale keeps what they chose.
        const int height = HIWORD(lparam);
        logical_height_ =
            std::max(settings_.min_height, ::MulDiv(height, static_cast<int>(kBaseDpi), dpi()));
      }
      if (content_ && wparam != SIZE_MINIMIZED) {
        RECT client{};
        ::GetClientRect(window_, &client);
        content_->fit(client);
      }
      return 0;
    }
    case WM_MOVE:
      if (content_) content_->window_moved();
      return 0;
    case WM_SETFOCUS:
      // The keyboard belongs to the page.
      if (content_) content_->take_focus();
      return 0;
    case WM_CLOSE:
      // Alt+F4 and the system's close command hide; the page and its timers keep running.
      ::ShowWindow(window_, SW_HIDE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      ::BeginPaint(window_, &paint);
      ::EndPaint(window_, &paint);
      return 0;
    }
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

unsigned MainWindow::dpi() const {
  const UINT dpi = window_ ? ::GetDpiForWindow(window_) : 0;
  return dpi ? dpi : kBaseDpi;
}

std::string MainWindow::title() const {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window_, text.data(), static_cast<int>(text.size()))));
  return narrow(text);
}

void MainWindow::show_and_focus() {
  // SW_SHOW leaves a minimised window minimised.
  ::ShowWindow(window_, SW_SHOW);
  focus();
}

void MainWindow::show() { ::ShowWindow(window_, SW_SHOWNA); }

void MainWindow::hide() { ::ShowWindow(window_, SW_HIDE); }

void MainWindow::focus() {
  if (!visible() || minimized()) return;
  ::SetForegroundWindow(window_);
  ::SetFocus(window_);
}

void MainWindow::minimize() { ::ShowWindow(window_, SW_MINIMIZE); }

void MainWindow::unminimize() {
  if (minimized()) ::ShowWindow(window_, SW_RESTORE);
}

void MainWindow::toggle_maximize() {
  ::ShowWindow(window_, maximized() ? SW_RESTORE : SW_MAXIMIZE);
}

void MainWindow::start_dragging() {
  // The press that asked for this is still held: the system's own move loop takes over from the
  // page, as for a press on a title bar. Posted, so the loop starts after the bridge call that
  // asked for it has returned rather than inside it.
  POINT at{};
  ::GetCursorPos(&at);
  ::ReleaseCapture();
  ::PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
}

void MainWindow::set_logical_size(int, int height) {
  // The width is the settings' own, whatever was asked.
  logical_height_ = std::max(height, settings_.min_height);
  const window::Size size = physical_size(settings_, logical_height_, dpi());
  ::SetWindowPos(window_, nullptr, 0, 0, size.width, size.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::set_always_on_top(bool on_top) {
  ::SetWindowPos(window_, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool MainWindow::always_on_top() const {
  return (::GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

bool MainWindow::visible() const { return ::IsWindowVisible(window_) != FALSE; }
bool MainWindow::focused() const { return ::GetForegroundWindow() == window_; }
bool MainWindow::minimized() const { return ::IsIconic(window_) != FALSE; }
bool MainWindow::maximized() const { return ::IsZoomed(window_) != FALSE; }
bool MainWindow::resizable() const {
  return (::GetWindowLongPtrW(window_, GWL_STYLE) & WS_THICKFRAME) != 0;
}

double MainWindow::scale_factor() const { return scale_for(dpi()); }

window::Size MainWindow::inner_size() const {
  RECT client{};
  ::GetClientRect(window_, &client);
  return {client.right - client.left, client.bottom - client.top};
}

window::Size MainWindow::outer_size() const {
  RECT frame{};
  ::GetWindowRect(window_, &frame);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

window::Point MainWindow::inner_position() const {
  POINT origin{0, 0};
  ::ClientToScreen(window_, &origin);
  return {origin.x, origin.y};
}

window::Point MainWindow::outer_position() const {
  RECT frame{};
  ::GetWindowRect(window_, &frame);
  return {frame.left, frame.top};
}

window::Point MainWindow::cursor_position() const {
  POINT at{};
  ::GetCursorPos(&at);
  return {at.x, at.y};
}

std::optional<window::Monitor> MainWindow::current_monitor() const {
  return describe(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST));
}

std::optional<window::Monitor> MainWindow::primary_monitor() const {
  return describe(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::vector<window::Monitor> MainWindow::monitors() const {
  std::vector<window::Monitor> all;
  ::EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        if (auto described = describe(monitor)) {
          reinterpret_cast<std::vector<window::Monitor>*>(data)->push_back(*described);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

}  // namespace sv::platform::windows
