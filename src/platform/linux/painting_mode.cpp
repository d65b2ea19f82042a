#include "platform/linux/painting_mode.h"

#include <X11/Xlib.h>
// Xlib names a type Status, which is ours elsewhere.
#undef Status

#include <memory>
#include <string>

#include "platform/linux/startup_environment.h"

namespace sv::platform::gtk {
namespace {

Painting chosen = Painting::kComposited;

struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// A compositing manager announces itself by owning the screen's _NET_WM_CM_S<n> selection, which
// is also how GDK answers gdk_screen_is_composited.
bool compositor_runs() {
  std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
  if (!display) return true;
  std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display.get()));
  Atom selection = XInternAtom(display.get(), name.c_str(), False);
  return XGetSelectionOwner(display.get(), selection) != None;
}

}  // namespace

Painting choose_painting() {
  chosen = compositor_runs() ? Painting::kComposited : Painting::kSoftware;
  if (chosen == Painting::kSoftware) {
    // GDK opens a GL context on the display to learn its visuals.
    set_while_starting("GDK_GL", "disable");
    // WebKit's shell side opens an EGL display, which loads the whole GL driver, for two answers
    // software painting never uses: which buffers the web process may render into, and which GPU
    // node it may allocate them on. Naming both here skips the question; the node is never opened.
    set_while_starting("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    set_while_starting("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
  }
  return chosen;
}

Painting painting() { return chosen; }

}  // namespace sv::platform::gtk
