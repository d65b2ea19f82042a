#include "platform/main_loop.h"

#include <windows.h>

#include <memory>

#include "platform/main_thread.h"
#include "platform/windows/session_end.h"

namespace sv::platform {
namespace {

std::function<void()>* g_end_request = nullptr;  // set once, lives as long as the process

BOOL WINAPI on_console_event(DWORD event) {
  if (!g_end_request) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      run_on_main(*g_end_request);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// Windows needs no connection to a display; the desktop is there or the process does not run.
Status open_desktop(int&, char**&) { return Ok(); }

void run_main_loop() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void quit_main_loop() { ::PostQuitMessage(0); }

// A console's Ctrl+C or close, and the end of the session (WM_QUERYENDSESSION / WM_ENDSESSION,
// answered by a hidden window of its own).
void on_end_request(std::function<void()> request) {
  g_end_request = std::make_unique<std::function<void()>>(std::move(request)).release();
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
  windows::watch_session_end(*g_end_request);
}

}  // namespace sv::platform
