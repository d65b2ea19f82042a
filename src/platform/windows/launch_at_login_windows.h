// Launch at login on Windows: a value named after the product in the user's Run key, and the
// approval Explorer keeps beside it when the user switches an entry off in Task Manager.
#pragma once

#include <windows.h>

#include "platform/launch_at_login.h"

namespace sv::platform::windows {

inline constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kApprovalKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Both keys are read below `root` (HKEY_CURRENT_USER, or a test's own key).
std::unique_ptr<LaunchAtLogin> make_registry_launch_at_login(HKEY root,
                                                             LaunchAtLoginSettings settings);

}  // namespace sv::platform::windows
