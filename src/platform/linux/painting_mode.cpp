#include "platform/linux/painting_mode.h"

#include "platform/linux/backing_store_repair.h"
#include "platform/linux/startup_environment.h"

namespace sv::platform::gtk {

void paint_on_cpu() {
  // GDK opens a GL context on the display to learn its visuals.
  set_while_starting("GDK_GL", "disable");
  // WebKit's shell side opens an EGL display, which loads the whole GL driver, for two answers
  // software painting never uses: which buffers the web process may render into, and which GPU
  // node it may allocate them on. Naming both here skips the question; the node is never opened.
  set_while_starting("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  set_while_starting("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
  repair_backing_store();
}

}  // namespace sv::platform::gtk
