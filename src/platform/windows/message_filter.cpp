/*
 * Allows a single message for a single window, not for the whole process.
 */
#include "platform/windows/message_filter.h"

namespace sv::platform::windows {

bool let_through_from_lower_rights(HWND window, UINT message) {
  return ::ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr) != FALSE;
}

}  // namespace sv::platform::windows
