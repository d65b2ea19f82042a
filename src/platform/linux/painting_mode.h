// How the page reaches the screen: painted on the CPU, on every desktop.
#pragma once

namespace sv::platform::gtk {

// The page is small and changes a few regions a second: painting it on the CPU costs next to
// nothing, where GL compositing cost about 26 MiB in the web process and 12 MiB in the shell for
// the GL driver and its buffers. WebKit's painting without GL draws each repainted region over the
// old one, which would darken the see-through strip with every hover; backing_store_repair.h
// keeps its regions exact, so the same painting serves a desktop with a compositor and one without,
// and a compositor that starts or stops later.
//
// Tells GDK and WebKit through the startup environment to leave GL alone (a value the user set
// stays), and starts the repair. Before gtk_init: GTK probes GL while it opens the display. The web
// view's own half, its acceleration policy, is set where the view is made.
void paint_on_cpu();

}  // namespace sv::platform::gtk
