#include "platform/linux/status_icon.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
// Xlib's macros clash with ordinary names.
#undef Status
#endif

// GtkStatusIcon is deprecated, yet it is the only XEmbed tray icon GTK 3 has.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace sv::tray {

bool StatusIcon::possible_on(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  return display && GDK_IS_X11_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

StatusIcon::StatusIcon(GdkPixbuf* image, const std::string& id, const std::string& title,
                       const std::string& tooltip, Handlers handlers)
    : handlers_(std::move(handlers)), icon_(gtk_status_icon_new_from_pixbuf(image)) {
  gtk_status_icon_set_name(icon_.get(), id.c_str());
  gtk_status_icon_set_title(icon_.get(), title.c_str());
  set_tooltip(tooltip);
  g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(on_release), this);
}

StatusIcon::~StatusIcon() {
  g_signal_handlers_disconnect_by_data(icon_.get(), this);
  gtk_status_icon_set_visible(icon_.get(), FALSE);
}

void StatusIcon::set_visible(bool visible) { gtk_status_icon_set_visible(icon_.get(), visible); }

void StatusIcon::set_tooltip(const std::string& text) {
  gtk_status_icon_set_tooltip_text(icon_.get(), text.c_str());
}

// GTK acts on the press by default; here both buttons act on the release, and presses do nothing.
gboolean StatusIcon::on_press(GtkStatusIcon*, GdkEventButton* event, gpointer) {
  return event->button == GDK_BUTTON_PRIMARY || event->button == GDK_BUTTON_SECONDARY;
}

gboolean StatusIcon::on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  const auto* icon = static_cast<const StatusIcon*>(self);
  if (event->button == GDK_BUTTON_PRIMARY) {
    if (icon->handlers_.activate) icon->handlers_.activate();
    return TRUE;
  }
  if (event->button == GDK_BUTTON_SECONDARY) {
    if (icon->handlers_.menu) icon->handlers_.menu(reinterpret_cast<const GdkEvent*>(event));
    return TRUE;
  }
  return FALSE;
}

}  // namespace sv::tray

G_GNUC_END_IGNORE_DEPRECATIONS
