// The default window icon, compiled in: the window's and the tray's image.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "common/result.h"
#include "platform/linux/gobject_ptr.h"

namespace sv::platform::gtk {

Result<GObjectPtr<GdkPixbuf>> default_icon();

}  // namespace sv::platform::gtk
