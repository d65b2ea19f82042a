// Which of GDK's display backends the companion opens. On X11 (and on Wayland through Xwayland) the
// strip can be kept above other windows and placed; an ordinary Wayland window can be neither, but
// a layer-shell surface can both, so native Wayland is taken only where the compositor offers that.
#pragma once

#include <string>

namespace sv::platform::gtk {

enum class LayerShell {
  kNoWayland,  // no Wayland display named, or none answering
  kOffered,
  kAbsent,
};

// Asks the Wayland compositor that WAYLAND_DISPLAY names for the layer-shell protocol.
LayerShell probe_layer_shell();

enum class Opened { kWayland, kX11, kOther };

// What GDK opened as its default display.
Opened opened_display();

// The choice and the reasons behind it, which a player's bug report needs first.
struct DisplayChoice {
  // For gdk_set_allowed_backends; empty when the user's GDK_BACKEND decides.
  std::string allowed;
  LayerShell layer_shell = LayerShell::kNoWayland;
  std::string user_backend;  // GDK_BACKEND as the user set it, or empty
};

DisplayChoice decide_display_backend(LayerShell layer_shell, const char* user_backend);

// One line: the backend GDK opened, why, and whether layer-shell is there.
std::string describe_display(const DisplayChoice& choice, Opened opened);

// Call before the toolkit opens its display. A GDK_BACKEND the user set still wins.
DisplayChoice choose_display_backend();

}  // namespace sv::platform::gtk
