#include "tray/tray.h"

#include <gtk/gtk.h>

#include "platform/linux/dbus_menu.h"
#include "platform/linux/icon_image.h"
#include "platform/linux/popup_menu.h"
#include "platform/linux/sni_item.h"
#include "platform/linux/status_icon.h"

namespace sv::tray {
namespace {

// Shows the item through the desktop's StatusNotifier host while one is registered on the session
// bus, and through an XEmbed status icon otherwise (no bus, no host, or a host that refused) where
// the display is X11. Elsewhere (Wayland) there is nothing to fall back on: the item waits quietly
// for a host to appear.
class DesktopTray final : public Tray {
 public:
  DesktopTray(TraySpec spec, IconImage icon, platform::GObjectPtr<GdkPixbuf> pixbuf,
              std::unique_ptr<PopupMenu> popup)
      : spec_(std::move(spec)),
        icon_(std::move(icon)),
        pixbuf_(std::move(pixbuf)),
        popup_(std::move(popup)),
        tooltip_(cut_tooltip(spec_.tooltip)),
        cancel_(g_cancellable_new()) {}

  ~DesktopTray() override { g_cancellable_cancel(cancel_.get()); }

  void start() { g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), &on_bus, this); }

  void set_tooltip(std::string_view text) override {
    tooltip_ = cut_tooltip(text);
    if (sni_) sni_->set_tooltip(tooltip_);
    if (status_icon_) status_icon_->set_tooltip(tooltip_);
  }

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self) {
    GError* raw = nullptr;
    platform::GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw));
    platform::GErrorPtr error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      return;  // the tray is gone
    }
    auto* tray = static_cast<DesktopTray*>(self);
    if (!bus) {
      tray->show_status_icon(true);
      return;
    }
    // The session bus is shared with the rest of the program; losing it must not end the process.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    tray->export_item(bus.get());
  }

  void export_item(GDBusConnection* bus) {
    auto menu = DbusMenu::export_on(bus, spec_.menu, [this](const std::string& id) { choose(id); });
    if (!menu) {
      show_status_icon(true);
      return;
    }
    dbus_menu_ = std::move(*menu);
    SniFacts facts{spec_.id, spec_.title, tooltip_, icon_, DbusMenu::kObjectPath};
    SniHandlers handlers{
        .activate = [this] { activate(); },
        .context_menu = [this](int x, int y) { popup_->popup_at(x, y); },
        .hosted = [this](bool hosted) { show_status_icon(!hosted); },
    };
    auto item = SniItem::export_on(bus, std::move(facts), std::move(handlers));
    if (!item) {
      show_status_icon(true);
      return;
    }
    sni_ = std::move(*item);
  }

  void show_status_icon(bool visible) {
    if (!visible) {
      if (status_icon_) status_icon_->set_visible(false);
      return;
    }
    if (!status_icon_) {
      if (!StatusIcon::possible_on(gdk_display_get_default())) return;
      StatusIcon::Handlers handlers{
          .activate = [this] { activate(); },
          .menu = [this](const GdkEvent* trigger) { popup_->popup_at_pointer(trigger); },
      };
      status_icon_ = std::make_unique<StatusIcon>(pixbuf_.get(), spec_.id, spec_.title, tooltip_,
                                                  std::move(handlers));
    }
    status_icon_->set_visible(true);
  }

  void activate() {
    if (spec_.on_activate) spec_.on_activate();
  }

  void choose(const std::string& item_id) {
    if (spec_.on_menu_item) spec_.on_menu_item(item_id);
  }

  TraySpec spec_;
  IconImage icon_;
  platform::GObjectPtr<GdkPixbuf> pixbuf_;
  std::unique_ptr<PopupMenu> popup_;
  std::string tooltip_;
  platform::GObjectPtr<GCancellable> cancel_;
  // Declared last so they go first: their callbacks reach into the members above.
  std::unique_ptr<StatusIcon> status_icon_;
  std::unique_ptr<DbusMenu> dbus_menu_;
  std::unique_ptr<SniItem> sni_;
};

}  // namespace

Result<std::unique_ptr<Tray>> create_tray(TraySpec spec) {
  auto icon = IconImage::from_rgba(std::move(spec.rgba), spec.width, spec.height);
  if (!icon) return icon.error();
  platform::GObjectPtr<GdkPixbuf> pixbuf = icon->to_pixbuf();
  if (!pixbuf) return Fail("tray icon: could not build the image");
  auto popup = PopupMenu::build(spec.menu, spec.on_menu_item);
  if (!popup) return popup.error();

  auto tray = std::make_unique<DesktopTray>(std::move(spec), std::move(*icon), std::move(pixbuf),
                                            std::move(*popup));
  tray->start();
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace sv::tray
