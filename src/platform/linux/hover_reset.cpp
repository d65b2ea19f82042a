#include "platform/linux/hover_reset.h"

#include <memory>

namespace sv::platform::gtk {
namespace {

constexpr const char* kHiddenKey = "sv-hidden-since-shown";

struct EventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

bool pointer_inside(GtkWidget* content, GdkWindow* gdk, GdkDevice* pointer) {
  int x = -1, y = -1;
  gdk_window_get_device_position(gdk, pointer, &x, &y, nullptr);
  return x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(content) &&
         y < gtk_widget_get_allocated_height(content);
}

void tell_pointer_left(GtkWidget* content) {
  GdkWindow* gdk = gtk_widget_get_window(content);
  if (!gdk) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  // Shown under the pointer, the window gets a real crossing of its own.
  if (pointer_inside(content, gdk, pointer)) return;
  const std::unique_ptr<GdkEvent, EventFree> leave(gdk_event_new(GDK_LEAVE_NOTIFY));
  leave->crossing.window = GDK_WINDOW(g_object_ref(gdk));
  leave->crossing.send_event = TRUE;
  leave->crossing.time = GDK_CURRENT_TIME;
  // A point outside the content: the page's hit test there finds nothing to hover.
  leave->crossing.x = -1;
  leave->crossing.y = -1;
  leave->crossing.mode = GDK_CROSSING_NORMAL;
  leave->crossing.detail = GDK_NOTIFY_NONLINEAR;
  gdk_event_set_device(leave.get(), pointer);
  gboolean handled = FALSE;
  g_signal_emit_by_name(content, "leave-notify-event", leave.get(), &handled);
}

}  // namespace

void reset_hover_after_hiding(GtkWindow* window, GtkWidget* content) {
  g_signal_connect(window, "hide", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                     g_object_set_data(G_OBJECT(widget), kHiddenKey, GINT_TO_POINTER(1));
                   }),
                   nullptr);
  // Only once the window is shown does the page take pointer events again.
  g_signal_connect_object(window, "map-event",
                          G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                            if (g_object_steal_data(G_OBJECT(widget), kHiddenKey))
                              tell_pointer_left(GTK_WIDGET(data));
                            return GDK_EVENT_PROPAGATE;
                          }),
                          content, G_CONNECT_DEFAULT);
}

}  // namespace sv::platform::gtk
