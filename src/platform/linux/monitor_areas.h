// The display's monitors as the placement rules see them.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "placement/restore_rule.h"

namespace sv::platform::gtk {

// Every monitor of `display`, in GDK's order, in physical pixels.
std::vector<placement::MonitorArea> monitor_areas(GdkDisplay* display);

}  // namespace sv::platform::gtk
