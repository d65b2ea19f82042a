// WebKitGTK's copy of the page in the shell, kept exact where the page is translucent.
//
// Painting without GL, WebKit keeps what the web process painted in an image surface of the shell
// (its "backing store") and paints the window from it. Each repainted region arrives as a fresh
// bitmap, which WebKit 2.50 asks to be copied in place of the old pixels but draws over them
// instead (Skia's default blend). Opaque pixels come out the same either way; translucent ones
// add up, so every hover left a darker, nearly opaque box on the see-through strip.
//
// This module stands between WebKit and cairo in the shell process: just before WebKit draws an
// update into its store (it flushes the surface first), the store is cleared, so the update lands
// on transparent pixels and comes out exactly as painted; the regions WebKit marks as changed are
// kept in an exact copy, and everything else is put back from that copy before anything reads the
// store (cairo_set_source_surface, when WebKit paints the window or scrolls). A store that WebKit
// has not drawn into a second time is left alone, as is every other surface, and every call goes
// on to cairo unchanged. If WebKit stops drawing over, the clear costs a copy and changes nothing.
#pragma once

#include <functional>

namespace sv::platform::gtk {

// From now on, in this process. Main thread only, as GTK and WebKit's shell side are.
void repair_backing_store();

// Called, on the main thread, whenever WebKit has drawn an update into a store (the page changed
// what it shows). One listener; a new one replaces it, an empty one removes it.
void on_backing_store_update(std::function<void()> listener);

}  // namespace sv::platform::gtk
