#include "platform/main_thread.h"

#include <deque>
#include <mutex>
#include <utility>

#include "platform/windows/message_window.h"

namespace sv::platform {
namespace windows {
namespace {

constexpr UINT kRunPosted = WM_APP + 1;

// Tasks wait here rather than in the message queue: a message carries no owned object, and one
// pending message per batch keeps the queue far from its limit however much is posted.
struct PostedTasks {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool woken = false;
};

PostedTasks& posted() {
  static PostedTasks instance;
  return instance;
}

void run_posted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(posted().mutex);
    batch.swap(posted().tasks);
    posted().woken = false;
  }
  // Tasks posted while these run go to the next batch, after them.
  for (auto& task : batch) task();
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunPosted) {
    run_posted();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

HWND create_message_window() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"StarvaneMainThread";
  ::RegisterClassExW(&window_class);
  return ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           window_class.hInstance, nullptr);
}

// Static initialisation runs on the thread that then runs main().
const HWND g_message_window = create_message_window();

}  // namespace

HWND message_window() { return g_message_window; }

}  // namespace windows

void run_on_main(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(windows::posted().mutex);
    windows::posted().tasks.push_back(std::move(task));
    wake = !std::exchange(windows::posted().woken, true);
  }
  if (wake) ::PostMessageW(windows::message_window(), windows::kRunPosted, 0, 0);
}

}  // namespace sv::platform
