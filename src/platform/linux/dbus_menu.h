// The tray menu as com.canonical.dbusmenu, the form StatusNotifier hosts draw menus from.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/linux/gobject_ptr.h"
#include "tray/tray.h"

namespace sv::tray {

// Exported on the item's own connection and at once, so a host that reads the menu the moment the
// item registers always finds it. The menu never changes: one flat list, layout revision 1.
class DbusMenu {
 public:
  using OnItem = std::function<void(const std::string& item_id)>;
  static constexpr const char* kObjectPath = "/MenuBar";

  static Result<std::unique_ptr<DbusMenu>> export_on(GDBusConnection* bus,
                                                     std::vector<MenuItem> items, OnItem on_item);
  struct Key {
    explicit Key() = default;
  };
  DbusMenu(Key, GDBusConnection* bus, std::vector<MenuItem> items, OnItem on_item);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

 private:
  static const GDBusInterfaceVTable kVTable;
  static void on_method(GDBusConnection*, const char* sender, const char* path,
                        const char* interface, const char* method, GVariant* params,
                        GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   gpointer self);

  // Ids: 0 is the root, item i of the list is i + 1.
  bool known(gint32 id) const { return id >= 0 && static_cast<std::size_t>(id) <= items_.size(); }
  GVariant* properties(gint32 id, const char* const* wanted) const;
  GVariant* layout(gint32 id, gint32 depth, const char* const* wanted) const;
  // True when the id names an item; a click on an item is reported after the reply is sent.
  bool handle_event(gint32 id, const char* event, std::vector<std::string>& clicked) const;

  platform::GObjectPtr<GDBusConnection> bus_;
  std::vector<MenuItem> items_;
  OnItem on_item_;
  guint registration_id_ = 0;
};

}  // namespace sv::tray
