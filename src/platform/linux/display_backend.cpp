/*
 * Picks which display backends GDK may try, then puts what happened into words.
 * choose_display_backend first opens a short Wayland connection of its own to look for
 * layer-shell, feeds the answer and GDK_BACKEND to decide_display_backend, and hands the resulting
 * list to GDK. Once the toolkit has opened its display, opened_display tells which backend won,
 * and describe_display joins that with the kept choice.
 */
#include "platform/linux/display_backend.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <wayland-client.h>

#include <cstring>
#include <memory>

namespace sv::platform::gtk {
namespace {

constexpr const char* kLayerShell = "zwlr_layer_shell_v1";

struct DisplayDisconnect {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct RegistryDestroy {
  void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};

// Only notes a match through `found`; nothing is bound, so there is no further proxy to release.
void on_global(void* found, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, kLayerShell) == 0) *static_cast<bool*>(found) = true;
}

// Must exist though it does nothing: libwayland aborts on an event whose listener entry is null.
void on_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kListener = {&on_global, &on_global_remove};

std::string layer_shell_text(LayerShell layer_shell) {
  switch (layer_shell) {
    case LayerShell::kOffered:
      return std::string("layer-shell (") + kLayerShell + ") offered";
    case LayerShell::kAbsent:
      return "layer-shell not offered";
    case LayerShell::kNoWayland:
      break;
  }
  return "no Wayland display";
}

}  // namespace

LayerShell probe_layer_shell() {
  // Without WAYLAND_DISPLAY libwayland would still try "wayland-0"; a session that names no Wayland
  // display is not a Wayland session.
  if (!g_getenv("WAYLAND_DISPLAY")) return LayerShell::kNoWayland;
  // Declared before the registry so that it is destroyed after it: a proxy has to go before its
  // connection closes.
  const std::unique_ptr<wl_display, DisplayDisconnect> display(wl_display_connect(nullptr));
  if (!display) return LayerShell::kNoWayland;
  const std::unique_ptr<wl_registry, RegistryDestroy> registry(
      wl_display_get_registry(display.get()));
  if (!registry) return LayerShell::kNoWayland;
  bool found = false;
  wl_registry_add_listener(registry.get(), &kListener, &found);
  // Blocks until the compositor has answered the registry request, so on_global has seen the
  // globals by then; without it `found` would still be false.
  if (wl_display_roundtrip(display.get()) < 0) return LayerShell::kNoWayland;
  return found ? LayerShell::kOffered : LayerShell::kAbsent;
}

DisplayChoice decide_display_backend(LayerShell layer_shell, const char* user_backend) {
  DisplayChoice choice{.layer_shell = layer_shell};
  // An empty GDK_BACKEND counts as unset. A set one leaves `allowed` empty, which makes
  // choose_display_backend skip its call to GDK.
  if (user_backend && *user_backend) {
    choice.user_backend = user_backend;
    return choice;
  }
  // Without layer-shell (GNOME, weston) an ordinary Wayland window could be neither kept on top
  // nor placed; Xwayland does both.
  choice.allowed = layer_shell == LayerShell::kOffered ? "wayland,x11,*" : "x11,*";
  return choice;
}

// For kAbsent, kX11 and no user setting the line reads "display: X11 through Xwayland (without
// layer-shell a Wayland window can be neither kept on top nor placed; layer-shell not offered)".
std::string describe_display(const DisplayChoice& choice, Opened opened) {
  std::string line = "display: ";
  if (opened == Opened::kWayland) {
    // Wayland can open without layer-shell when the user forces it, or through the "*" that ends
    // "x11,*".
    line += choice.layer_shell == LayerShell::kOffered
                ? "Wayland, as a layer surface"
                : "Wayland, as an ordinary window, which can be neither kept on top nor placed";
  } else if (opened == Opened::kX11) {
    line += choice.layer_shell == LayerShell::kNoWayland ? "X11" : "X11 through Xwayland";
  } else {
    line += "neither Wayland nor X11";
  }
  line += " (";
  if (!choice.user_backend.empty()) {
    line += "GDK_BACKEND=" + choice.user_backend + " set by the user";
  } else if (choice.layer_shell == LayerShell::kOffered) {
    line += opened == Opened::kWayland ? "the compositor offers layer-shell"
                                       : "the Wayland connection failed";
  } else if (choice.layer_shell == LayerShell::kAbsent) {
    line += "without layer-shell a Wayland window can be neither kept on top nor placed";
  } else {
    line += "no Wayland session";
  }
  line += "; " + layer_shell_text(choice.layer_shell) + ")";
  return line;
}

Opened opened_display() {
  [[maybe_unused]] GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_WAYLAND
  // The type checks are false for a null display, so having none gives kOther.
  if (GDK_IS_WAYLAND_DISPLAY(display)) return Opened::kWayland;
#endif
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) return Opened::kX11;
#endif
  return Opened::kOther;
}

DisplayChoice choose_display_backend() {
  DisplayChoice choice = decide_display_backend(probe_layer_shell(), g_getenv("GDK_BACKEND"));
  if (!choice.allowed.empty()) gdk_set_allowed_backends(choice.allowed.c_str());
  return choice;
}

}  // namespace sv::platform::gtk
