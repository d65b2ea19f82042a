/*
 * Turns a COM-allocated wide string into UTF-8 and frees it; null gives an empty string.
 */
#include "platform/windows/webview2_events.h"

#include <objbase.h>

#include "platform/windows/wide.h"

namespace sv::platform::windows {

std::string take(LPWSTR text) {
  if (!text) return {};
  std::string utf8 = narrow(text);
  ::CoTaskMemFree(text);
  return utf8;
}

}  // namespace sv::platform::windows
