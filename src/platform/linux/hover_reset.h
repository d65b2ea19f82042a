// A window hidden under the pointer (by a click on its ✕, say) hears no more of it: the crossing
// that follows arrives for a window no longer shown and GTK drops it, and WebKit ignores pointer
// events while its view is hidden. The page would keep what the pointer last hovered, and show it
// hovered when the window comes back somewhere the pointer is not.
#pragma once

#include <gtk/gtk.h>

namespace sv::platform::gtk {

// From now on, whenever `window` is shown again after hiding and the pointer is not over it,
// `content` hears that the pointer left it.
void reset_hover_after_hiding(GtkWindow* window, GtkWidget* content);

}  // namespace sv::platform::gtk
