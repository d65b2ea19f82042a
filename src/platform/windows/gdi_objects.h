// Owners for the GDI and USER objects the backend makes: icons, bitmaps, menus.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace sv::platform::windows {

struct IconDestroy {
  void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
// Deleting fails while the bitmap is still selected into a device context, so select it out before
// the owner goes.
struct BitmapDelete {
  void operator()(HBITMAP bitmap) const { ::DeleteObject(bitmap); }
};
// Submenus go with their parent, so a menu attached to another must be released from its own
// owner.
struct MenuDestroy {
  void operator()(HMENU menu) const { ::DestroyMenu(menu); }
};
// DestroyWindow works only on the thread that created the window, so the owner must end there.
struct WindowDestroy {
  void operator()(HWND window) const { ::DestroyWindow(window); }
};

using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroy>;
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDelete>;
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroy>;
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroy>;

}  // namespace sv::platform::windows
