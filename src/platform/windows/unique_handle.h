// Owns a kernel handle (file, process, thread, token) and closes it once.
#pragma once

#include <windows.h>

#include "platform/windows/unique_owner.h"

namespace sv::platform::windows {

struct HandleClose {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

class UniqueHandle : public UniqueOwner<HANDLE, HandleClose> {
 public:
  UniqueHandle() = default;
  // Both of Win32's "no handle" values are taken as empty.
  explicit UniqueHandle(HANDLE handle)
      : UniqueOwner(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
};

}  // namespace sv::platform::windows
