#include "platform/windows/session_end.h"

#include <memory>

namespace sv::platform::windows {
namespace {

constexpr wchar_t kClassName[] = L"StarvaneSessionEnd";

struct SessionEnd {
  std::function<void()> end;
  HWND window = nullptr;
  bool ended = false;
};

SessionEnd& state() {
  static SessionEnd instance;  // main thread only
  return instance;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      // Nothing to ask the player: the exit writes what must be kept.
      return TRUE;
    case WM_ENDSESSION:
      // Windows ends the process soon after this returns, so the exit runs here and now rather
      // than from the main loop. A cancelled end (wparam FALSE) changes nothing.
      if (wparam && !state().ended && state().end) {
        state().ended = true;
        state().end();
      }
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

void watch_session_end(std::function<void()> end) {
  state().end = std::move(end);
  if (state().window) return;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  ::RegisterClassExW(&window_class);
  // Never shown; a tool window would not get a taskbar button even if it were.
  state().window = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0,
                                     nullptr, nullptr, window_class.hInstance, nullptr);
}

HWND session_end_window() { return state().window; }

}  // namespace sv::platform::windows
