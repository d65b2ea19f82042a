/*
 * Pumps the calling thread's messages while polling a condition, so the handlers dispatched here
 * can make it true.
 */
#include "platform/windows/message_wait.h"

#include <windows.h>

#include <chrono>
#include <string>

namespace sv::platform::windows {

Status wait_for_answer(const std::function<bool()>& done, std::string_view timed_out,
                       std::string_view asked_to_end) {
  // A runtime that never answers must not hold start-up forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    // The wait below lasts 50 ms at most, so the deadline is noticed even when no message comes.
    if (std::chrono::steady_clock::now() > deadline) return Fail(std::string(timed_out));
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    // Asked again before each message: once `done` holds, the rest stay queued for the main loop.
    while (!done() && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return Fail(std::string(asked_to_end));
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  return Ok();
}

}  // namespace sv::platform::windows
