#include "platform/memory.h"

#include <malloc.h>
#include <windows.h>

#include "platform/main_thread.h"
#include "platform/windows/message_window.h"

namespace sv::platform {
namespace {

constexpr UINT_PTR kTrimTimer = 1;
constexpr UINT kQuietMilliseconds = 10'000;

void CALLBACK trim(HWND window, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(window, timer);
  _heapmin();
  ::HeapCompact(::GetProcessHeap(), 0);
}

}  // namespace

// The Windows heap already serves every thread from one heap.
void keep_heap_small() {}

// Setting the timer again restarts it: the heap is compacted once the large bodies stop coming.
void return_free_memory_soon() {
  run_on_main([] { ::SetTimer(windows::message_window(), kTrimTimer, kQuietMilliseconds, trim); });
}

}  // namespace sv::platform
