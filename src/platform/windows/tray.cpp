#include "tray/tray.h"

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <shellapi.h>
#include <windowsx.h>

#include <cwchar>

#include "platform/windows/gdi_objects.h"
#include "platform/windows/message_filter.h"
#include "platform/windows/tray_windows.h"
#include "platform/windows/wide.h"

namespace sv::tray {
namespace {

using platform::windows::kTrayMessage;
using platform::windows::UniqueBitmap;
using platform::windows::UniqueIcon;
using platform::windows::UniqueMenu;
using platform::windows::UniqueWindow;

constexpr UINT kIconId = 1;
constexpr wchar_t kClassName[] = L"StarvaneTray";

// The tray's own copy of the picture: a 32-bit colour bitmap with straight alpha, which the
// system reads as the icon's transparency (the mask then covers nothing).
Result<UniqueIcon> make_icon(const std::vector<std::uint8_t>& rgba, int width, int height) {
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return Fail("tray icon: the image is not " + std::to_string(width) + " x " +
                std::to_string(height) + " RGBA pixels");
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = width;
  header.bV5Height = -height;  // rows top to bottom, as given
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  UniqueBitmap color(::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                        DIB_RGB_COLORS, &bits, nullptr, 0));
  ::ReleaseDC(nullptr, screen);
  if (!color || !bits) return Fail("tray icon: could not build the image");
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    out[i + 0] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i + 0];
    out[i + 3] = rgba[i + 3];
  }
  const std::vector<std::uint8_t> clear(static_cast<std::size_t>((width + 15) / 16 * 2) * height);
  UniqueBitmap mask(::CreateBitmap(width, height, 1, 1, clear.data()));
  if (!mask) return Fail("tray icon: could not build the image");
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.get();
  info.hbmColor = color.get();
  UniqueIcon icon(::CreateIconIndirect(&info));
  if (!icon) return Fail("tray icon: could not build the image");
  return icon;
}

Result<UniqueMenu> make_menu(const std::vector<MenuItem>& items) {
  UniqueMenu menu(::CreatePopupMenu());
  if (!menu) return Fail("tray menu: could not be created");
  UINT command = 1;  // 0 is what TrackPopupMenu returns for "nothing chosen"
  for (const auto& item : items) {
    const std::wstring text = platform::windows::widen(item.text);
    if (!::AppendMenuW(menu.get(), MF_STRING | MF_ENABLED, command++, text.c_str())) {
      return Fail("tray menu: could not add \"" + item.text + "\"");
    }
  }
  return menu;
}

template <std::size_t N>
void copy_field(wchar_t (&field)[N], const std::wstring& text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::wmemcpy(field, text.data(), length);
  field[length] = L'\0';
}

class Win32Tray;
Win32Tray* g_tray = nullptr;  // main thread only; the one tray icon of the process

class Win32Tray final : public Tray {
 public:
  Win32Tray(TraySpec spec, UniqueIcon icon, UniqueMenu menu)
      : spec_(std::move(spec)),
        icon_(std::move(icon)),
        menu_(std::move(menu)),
        tip_(platform::windows::tray_tip(spec_.tooltip)),
        taskbar_created_(::RegisterWindowMessageW(L"TaskbarCreated")) {}

  ~Win32Tray() override {
    if (added_) {
      NOTIFYICONDATAW data = base_data(0);
      ::Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (g_tray == this) g_tray = nullptr;
    // The window goes before the icon and menu it shows.
    window_.reset();
  }

  Status open() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &Win32Tray::procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    ::RegisterClassExW(&window_class);  // fails harmlessly when registered before
    // A hidden top-level window, not a message-only one: Explorer announces its restart
    // ("TaskbarCreated") to top-level windows only.
    window_.reset(::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, window_class.hInstance, this));
    if (!window_) return Fail(platform::windows::error_text("tray icon: no window"));
    platform::windows::let_through_from_lower_rights(window_.get(), taskbar_created_);
    // Without a notification area (none yet, or Explorer restarting) the icon is added once
    // "TaskbarCreated" says there is one again.
    add();
    g_tray = this;
    return Ok();
  }

  void set_tooltip(std::string_view text) override {
    tip_ = platform::windows::tray_tip(text);
    NOTIFYICONDATAW data = base_data(NIF_TIP | NIF_SHOWTIP);
    copy_field(data.szTip, tip_);
    if (added_) ::Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  bool show_balloon(std::string_view title, std::string_view body) {
    if (!added_) return false;
    NOTIFYICONDATAW data = base_data(NIF_INFO);
    // Both fields are fixed arrays: cut between whole characters, like the tooltip.
    copy_field(data.szInfoTitle, platform::windows::widen(cut_tooltip(title, 63)));
    copy_field(data.szInfo, platform::windows::widen(cut_tooltip(body, 255)));
    data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
    data.hBalloonIcon = icon_.get();
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return false;
    ++balloons_shown_;
    return true;
  }

  std::size_t balloons_shown() const { return balloons_shown_; }

  HWND window() const { return window_.get(); }

 private:
  NOTIFYICONDATAW base_data(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_.get();
    data.uID = kIconId;
    data.uFlags = flags;
    return data;
  }

  void add() {
    NOTIFYICONDATAW data = base_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = icon_.get();
    copy_field(data.szTip, tip_);
    added_ = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    // Already there (an announcement of a tray that kept its icons): brought up to date instead.
    if (!added_) added_ = ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
    if (!added_) return;
    // Version 4: events carry the icon id in lparam's high word and the anchor in wparam.
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  }

  // At `anchor`, in screen coordinates: where the click was, or the icon when the menu was asked
  // for with the keyboard.
  void popup_menu(POINT anchor) {
    // Without the foreground the menu would not close when the user clicks elsewhere.
    ::SetForegroundWindow(window_.get());
    const UINT command = static_cast<UINT>(
        ::TrackPopupMenu(menu_.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, anchor.x,
                         anchor.y, 0, window_.get(), nullptr));
    ::PostMessageW(window_.get(), WM_NULL, 0, 0);
    if (command == 0 || command > spec_.menu.size() || !spec_.on_menu_item) return;
    // "Quit" ends with this tray destroyed: nothing of `this` is used after the call.
    const std::string id = spec_.menu[command - 1].id;
    auto handler = spec_.on_menu_item;
    handler(id);
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTrayMessage) {
      // Version 4: the event in lparam's low word, the anchor in wparam.
      switch (LOWORD(lparam)) {
        // A click (the shell sends it after the left button's release), or Space or Enter on the
        // icon focused with the keyboard.
        case NIN_SELECT:
        case NIN_KEYSELECT:
          if (spec_.on_activate) {
            auto handler = spec_.on_activate;
            handler();
          }
          break;
        case WM_CONTEXTMENU:  // the right button released, the menu key, or Shift+F10
          popup_menu(POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
          break;
        default:  // presses and releases, double clicks, the middle button, hovering: nothing
          break;
      }
      return 0;
    }
    if (message == taskbar_created_ && taskbar_created_ != 0) {
      add();
      return 0;
    }
    return ::DefWindowProcW(window_.get(), message, wparam, lparam);
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Tray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages before WM_NCCREATE and after the tray let go of its window get the defaults.
    if (!self || !self->window_ || message == WM_NCDESTROY) {
      if (message == WM_NCDESTROY) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
  }

  TraySpec spec_;
  UniqueIcon icon_;
  UniqueMenu menu_;
  std::wstring tip_;
  UINT taskbar_created_;
  bool added_ = false;
  std::size_t balloons_shown_ = 0;
  UniqueWindow window_;
};

}  // namespace

Result<std::unique_ptr<Tray>> create_tray(TraySpec spec) {
  auto icon = make_icon(spec.rgba, spec.width, spec.height);
  if (!icon) return icon.error();
  auto menu = make_menu(spec.menu);
  if (!menu) return menu.error();
  auto tray = std::make_unique<Win32Tray>(std::move(spec), std::move(*icon), std::move(*menu));
  if (auto opened = tray->open(); !opened) return opened.error();
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace sv::tray

namespace sv::platform::windows {

std::wstring tray_tip(std::string_view utf8) {
  return widen(tray::cut_tooltip(utf8, tray::kMaxTooltipUnits));
}

bool show_tray_balloon(std::string_view title, std::string_view body) {
  return tray::g_tray && tray::g_tray->show_balloon(title, body);
}

HWND tray_window() { return tray::g_tray ? tray::g_tray->window() : nullptr; }

std::size_t tray_balloons_shown() { return tray::g_tray ? tray::g_tray->balloons_shown() : 0; }

}  // namespace sv::platform::windows
