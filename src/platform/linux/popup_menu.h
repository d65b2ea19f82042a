// The tray menu as a GTK popup, for the XEmbed icon and for hosts that ask us to show it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/linux/gobject_ptr.h"
#include "tray/tray.h"

namespace sv::tray {

class PopupMenu {
 public:
  using OnItem = std::function<void(const std::string& item_id)>;

  static Result<std::unique_ptr<PopupMenu>> build(const std::vector<MenuItem>& items,
                                                  OnItem on_item);
  // Use build(); the key keeps unchecked item lists out.
  struct Key {
    explicit Key() = default;
  };
  explicit PopupMenu(Key);
  ~PopupMenu();
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  // `x`, `y` in root-window coordinates; for a host's request, which comes without an event.
  void popup_at(int x, int y);
  // Inside the handler of the click that asked for the menu.
  void popup_at_pointer(const GdkEvent* trigger);

 private:
  static void on_activate(GtkMenuItem* item, gpointer self);

  OnItem on_item_;
  platform::GObjectPtr<GtkMenu> menu_;
};

}  // namespace sv::tray
