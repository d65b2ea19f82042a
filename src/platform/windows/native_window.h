// The main window's Win32 handle, for the services that act on the window itself (placement, a
// second launch bringing it forward). The Windows main window implements this beside
// window::Window.
#pragma once

#include <windows.h>

#include "window/window.h"

namespace sv::platform::windows {

class NativeWindow {
 public:
  virtual HWND native_handle() const = 0;

 protected:
  ~NativeWindow() = default;
};

// Null for a window that is not a Win32 one.
inline HWND native_handle(window::Window& window) {
  auto* native = dynamic_cast<NativeWindow*>(&window);
  return native ? native->native_handle() : nullptr;
}

}  // namespace sv::platform::windows
