#include "platform/linux/popup_menu.h"

namespace sv::tray {
namespace {

constexpr const char* kIdKey = "sv-tray-item-id";

}  // namespace

Result<std::unique_ptr<PopupMenu>> PopupMenu::build(const std::vector<MenuItem>& items,
                                                    OnItem on_item) {
  if (items.empty()) return Fail("tray menu: no items");
  for (const MenuItem& item : items) {
    if (item.id.empty() || item.text.empty()) {
      return Fail("tray menu: an item lacks its id or text");
    }
  }
  if (!gdk_display_get_default()) return Fail("tray menu: no display");

  auto menu = std::make_unique<PopupMenu>(Key{});
  menu->on_item_ = std::move(on_item);
  // A GtkMenu belongs to its internal popup window; keep a reference of our own.
  menu->menu_.reset(GTK_MENU(g_object_ref_sink(gtk_menu_new())));
  for (const MenuItem& item : items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    g_object_set_data_full(G_OBJECT(widget), kIdKey, g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(on_activate), menu.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu->menu_.get()), widget);
    gtk_widget_show(widget);
  }
  return menu;
}

PopupMenu::PopupMenu(Key) {}

PopupMenu::~PopupMenu() {
  if (menu_) gtk_widget_destroy(GTK_WIDGET(menu_.get()));
}

void PopupMenu::popup_at(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* root = gdk_get_default_root_window();
  if (!display || !root) return;
  // GTK wants the event that asked for the menu, for its pointer grab; a host's request over the
  // bus has none, so stand one in for the pointer's latest click.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_RELEASE);
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  trigger->button.x_root = x;
  trigger->button.y_root = y;
  gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
  const GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(menu_.get(), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  gdk_event_free(trigger);
}

void PopupMenu::popup_at_pointer(const GdkEvent* trigger) {
  gtk_menu_popup_at_pointer(menu_.get(), trigger);
}

void PopupMenu::on_activate(GtkMenuItem* item, gpointer self) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  auto* menu = static_cast<PopupMenu*>(self);
  if (id && menu->on_item_) menu->on_item_(id);
}

}  // namespace sv::tray
