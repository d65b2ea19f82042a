#include "platform/linux/painting_mode.h"

#include <X11/Xlib.h>
// Xlib names a type Status, which is ours elsewhere.
#undef Status
#include <glib.h>

#include <memory>
#include <string>
#include <vector>

namespace sv::platform::gtk {
namespace {

Painting chosen = Painting::kComposited;
std::vector<std::string> ours;  // the variables choose_painting set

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

// A value the user set is theirs and stays.
void set_unless_present(const char* name, const char* value) {
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  ours.emplace_back(name);
}

}  // namespace

Painting choose_painting() {
  chosen = compositor_runs() ? Painting::kComposited : Painting::kSoftware;
  if (chosen == Painting::kSoftware) {
    // GDK opens a GL context on the display to learn its visuals.
    set_unless_present("GDK_GL", "disable");
    // WebKit's shell side opens an EGL display, which loads the whole GL driver, for two answers
    // software painting never uses: which buffers the web process may render into, and which GPU
    // node it may allocate them on. Naming both here skips the question; the node is never opened.
    set_unless_present("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    set_unless_present("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
  }
  return chosen;
}

Painting painting() { return chosen; }

void forget_painting_environment() {
  for (const auto& name : ours) g_unsetenv(name.c_str());
  ours.clear();
}

}  // namespace sv::platform::gtk
