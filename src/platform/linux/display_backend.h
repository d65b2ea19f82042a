// Which of GDK's display backends the companion opens. On X11 (and on Wayland through Xwayland) the
// strip can be kept above other windows and placed; an ordinary Wayland window can be neither, but
// a layer-shell surface can both, so native Wayland is taken only where the compositor offers that.
#pragma once

namespace sv::platform::gtk {

// Whether the Wayland compositor that WAYLAND_DISPLAY names offers the layer-shell protocol. False
// when there is none to ask.
bool wayland_offers_layer_shell();

// Call before the toolkit opens its display. A GDK_BACKEND the user set still wins.
void choose_display_backend();

}  // namespace sv::platform::gtk
