// A streamed answer of the byte path, written as the client takes it: the next piece is read
// from the body only once the last one went out.
#pragma once

#include <libsoup/soup.h>

#include <memory>

#include "bridge/body_stream.h"

namespace sv::chromium_host {

// Main thread. Pauses `message` and answers it piece by piece from `cursor`. A body that fails
// part way closes the connection, so the page's stream fails rather than ending short.
void stream_body(SoupServerMessage* message, std::shared_ptr<bridge::BodyCursor> cursor);

}  // namespace sv::chromium_host
