// The default window icon, compiled in: the window's and the tray's image.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

#include "common/result.h"
#include "platform/gobject_ptr.h"

namespace sv::app {

Result<platform::GObjectPtr<GdkPixbuf>> default_icon();
// The same image as 32 × 32 RGBA, row by row.
Result<std::vector<std::uint8_t>> default_icon_rgba();

}  // namespace sv::app
