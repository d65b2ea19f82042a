// Response bodies for the web view: an IStream over bytes already in memory. The web view reads
// every response stream on one thread of its own, and a stream must hold all its data when it is
// handed over, so no read here ever waits.
#pragma once

#include <objidl.h>

#include <string>

#include "platform/windows/com_ptr.h"

namespace sv::platform::windows {

ComPtr<IStream> bytes_stream(std::string bytes);

}  // namespace sv::platform::windows
