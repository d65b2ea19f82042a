// The notification-area icon on Windows (Shell_NotifyIconW, version 4), and what the notifier
// reaches of it: the icon's balloon, the fallback where the system offers no toasts.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace sv::platform::windows {

// The icon's tooltip field: the longest prefix of `utf8` within 127 UTF-16 units that ends
// between whole characters.
std::wstring tray_tip(std::string_view utf8);

// Main thread. Shows a balloon with `title` and `body` on the tray icon; false when there is no
// icon to show it on.
bool show_tray_balloon(std::string_view title, std::string_view body);

// The window the icon reports to; null while no tray icon exists.
HWND tray_window();
// How many balloons the system took from the current icon (diagnostics and tests).
std::size_t tray_balloons_shown();
// The message the icon's events arrive with on that window.
inline constexpr UINT kTrayMessage = WM_APP + 0x20;

}  // namespace sv::platform::windows
