// A StatusNotifierItem exported on the session bus and offered to the desktop's tray host.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/icon_image.h"

namespace sv::tray {

struct SniFacts {
  std::string id;
  std::string title;
  std::string tooltip;
  IconImage icon;
  std::string menu_path;
};

struct SniHandlers {
  std::function<void()> activate;
  std::function<void(int x, int y)> context_menu;
  // Whether a tray host currently shows the item. Called on every change, and once at first
  // with false when no StatusNotifierWatcher is on the bus.
  std::function<void(bool hosted)> hosted;
};

class SniItem {
 public:
  static constexpr const char* kObjectPath = "/StatusNotifierItem";

  static Result<std::unique_ptr<SniItem>> export_on(GDBusConnection* bus, SniFacts facts,
                                                    SniHandlers handlers);
  struct Key {
    explicit Key() = default;
  };
  SniItem(Key, GDBusConnection* bus, SniFacts facts, SniHandlers handlers);
  ~SniItem();
  SniItem(const SniItem&) = delete;
  SniItem& operator=(const SniItem&) = delete;

  void set_tooltip(std::string text);

 private:
  static const GDBusInterfaceVTable kVTable;
  static void on_method(GDBusConnection*, const char* sender, const char* path,
                        const char* interface, const char* method, GVariant* params,
                        GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   gpointer self);
  static void on_name_acquired(GDBusConnection*, const char* name, gpointer self);
  static void on_name_lost(GDBusConnection*, const char* name, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner,
                                  gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer pending);

  void register_with_watcher();
  void set_hosted(bool hosted);

  platform::GObjectPtr<GDBusConnection> bus_;
  SniFacts facts_;
  SniHandlers handlers_;
  std::string bus_name_;
  platform::GObjectPtr<GCancellable> cancel_;
  guint registration_id_ = 0;
  guint own_id_ = 0;
  guint watch_id_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  // Bumped whenever the watcher comes or goes, so an answer meant for an earlier one is ignored.
  unsigned watcher_generation_ = 0;
  std::optional<bool> hosted_;
};

}  // namespace sv::tray
