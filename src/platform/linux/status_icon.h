// The XEmbed tray icon, for desktops whose tray host does not speak StatusNotifier.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/linux/gobject_ptr.h"

namespace sv::tray {

class StatusIcon {
 public:
  struct Handlers {
    std::function<void()> activate;
    std::function<void(const GdkEvent* trigger)> menu;
  };

  // XEmbed lives on X11 only; elsewhere GTK builds an icon without a widget behind it and
  // complains at every use.
  static bool possible_on(GdkDisplay* display);

  StatusIcon(GdkPixbuf* image, const std::string& id, const std::string& title,
             const std::string& tooltip, Handlers handlers);
  ~StatusIcon();
  StatusIcon(const StatusIcon&) = delete;
  StatusIcon& operator=(const StatusIcon&) = delete;

  void set_visible(bool visible);
  void set_tooltip(const std::string& text);

 private:
  static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);

  Handlers handlers_;
  platform::GObjectPtr<GtkStatusIcon> icon_;
};

}  // namespace sv::tray
