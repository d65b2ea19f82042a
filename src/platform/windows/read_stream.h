// Response bodies for the web view: an IStream over bytes held in memory (the embedded files),
// or over a body that arrives while it is read (bridge/body_stream.h). The web view reads it on a
// thread of its own; a read of a streamed body waits for the next piece, which is the
// back-pressure: nothing more is pulled from the source until the web view asks.
#pragma once

#include <objidl.h>

#include <memory>
#include <string>

#include "bridge/body_stream.h"
#include "platform/windows/com_ptr.h"

namespace sv::platform::windows {

ComPtr<IStream> bytes_stream(std::string bytes);
// Letting go of the stream before its end cancels the body.
ComPtr<IStream> body_stream(std::shared_ptr<bridge::BodyCursor> cursor);

}  // namespace sv::platform::windows
