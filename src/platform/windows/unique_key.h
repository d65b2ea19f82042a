// Owns an open registry key and closes it once.
#pragma once

#include <windows.h>

#include "platform/windows/unique_owner.h"

namespace sv::platform::windows {

struct KeyClose {
  void operator()(HKEY key) const { ::RegCloseKey(key); }
};

using UniqueKey = UniqueOwner<HKEY, KeyClose>;

}  // namespace sv::platform::windows
