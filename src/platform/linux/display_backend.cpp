#include "platform/linux/display_backend.h"

#include <gdk/gdk.h>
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

void on_global(void* found, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, kLayerShell) == 0) *static_cast<bool*>(found) = true;
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kListener = {&on_global, &on_global_remove};

}  // namespace

bool wayland_offers_layer_shell() {
  // Without WAYLAND_DISPLAY libwayland would still try "wayland-0"; a session that names no Wayland
  // display is not a Wayland session.
  if (!g_getenv("WAYLAND_DISPLAY")) return false;
  const std::unique_ptr<wl_display, DisplayDisconnect> display(wl_display_connect(nullptr));
  if (!display) return false;
  const std::unique_ptr<wl_registry, RegistryDestroy> registry(
      wl_display_get_registry(display.get()));
  if (!registry) return false;
  bool found = false;
  wl_registry_add_listener(registry.get(), &kListener, &found);
  if (wl_display_roundtrip(display.get()) < 0) return false;
  return found;
}

void choose_display_backend() {
  if (wayland_offers_layer_shell()) {
    gdk_set_allowed_backends("wayland,x11,*");
  } else {
    // Without layer-shell (GNOME, weston) an ordinary Wayland window could be neither kept on top
    // nor placed; Xwayland does both.
    gdk_set_allowed_backends("x11,*");
  }
}

}  // namespace sv::platform::gtk
