#include "support/main_loop.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace sv::test {

// Work posted to the main thread arrives as window messages to this thread.
void run_main_loop_until(const std::function<bool()>& done) {
  const ULONGLONG deadline = ::GetTickCount64() + 5000;
  while (!done() && ::GetTickCount64() < deadline) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (!done()) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  EXPECT_TRUE(done()) << "nothing arrived on the main loop";
}

}  // namespace sv::test
