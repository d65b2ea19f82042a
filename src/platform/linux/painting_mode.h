// How the page reaches the screen, chosen once per run before the toolkit opens the display.
#pragma once

namespace sv::platform::gtk {

enum class Painting {
  // A compositor blends the window over the desktop. WebKit composites the page with GL: its
  // painting without GL blends each repainted region over what the region held before, so a
  // translucent part turns darker with every repaint.
  kComposited,
  // Nothing blends the window, so its clear parts show black whatever the page paints there. The
  // page is painted on the CPU over opaque black, which gives the same pixels and leaves nothing
  // translucent to build up, and neither the shell nor the web process needs a GL driver for it.
  kSoftware,
};

// Asks the display whether a compositing manager runs and, when none does, tells GDK and WebKit
// through the startup environment to leave GL alone. Before gtk_init: GTK probes GL while it opens
// the display. Without an X display to ask (Wayland) the window is composited.
Painting choose_painting();

// What choose_painting chose; kComposited if it never ran.
Painting painting();

}  // namespace sv::platform::gtk
