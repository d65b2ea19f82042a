/*
 * Lists a display's monitors as rectangles, scaling each from GDK's logical pixels by that
 * monitor's own factor.
 */
#include "platform/linux/monitor_areas.h"

namespace sv::platform::gtk {

std::vector<placement::MonitorArea> monitor_areas(GdkDisplay* display) {
  std::vector<placement::MonitorArea> areas;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // Origin and size both scale: at 2, 1280x800 at (1280, 0) becomes 2560x1600 at (2560, 0).
    areas.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale});
  }
  return areas;
}

}  // namespace sv::platform::gtk
