/*
 * Exports a tray icon object on a D-Bus connection and registers it with the
 * StatusNotifierWatcher. Two independent events must both have happened before registration: this
 * process owns the item's bus name, and the watcher is present. Each event's callback sets its
 * flag and tries to register, so their order does not matter. The watcher's reply, or the loss of
 * either condition, feeds one hosted state whose changes reach the owner through a handler. Hosts
 * then read properties and send clicks, which are served from the stored facts and handlers.
 */
#include "platform/linux/sni_item.h"

#include <unistd.h>

#include <atomic>

#include "common/markup.h"

namespace sv::tray {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// A hung tray host costs at most this long, and only in the background.
constexpr int kRegisterTimeoutMs = 10000;

// GDBus checks incoming calls against this description, so a method or property missing here never
// reaches the callbacks below, and arguments arrive with the declared types. A value returned for
// a property must have the type given here.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface() {
  // Parsed once and kept for the life of the process; callers borrow the pointer and must not free
  // it.
  static const platform::GLibPtr<GDBusNodeInfo> node(
      g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
  return node->interfaces[0];
}

// Hosts look for items under names of this form; the counter keeps two items of one process apart.
std::string item_bus_name() {
  // Process 4321 would name its first item org.kde.StatusNotifierItem-4321-1 and its second one
  // with the ending -2.
  static std::atomic<unsigned> serial{0};
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

// Travels with one registration call on the heap, apart from the item, so the reply can be
// examined even after the item has been destroyed.
struct PendingRegistration {
  SniItem* item;
  unsigned generation;
};

}  // namespace

// The null entry is the property setter: everything the interface declares is read-only.
const GDBusInterfaceVTable SniItem::kVTable = {
    &SniItem::on_method, &SniItem::on_get_property, nullptr, {}};

// The object is registered before the name is requested and the watcher is watched, so a host that
// learns of the name finds something to talk to. The callbacks get the item's raw address, which
// is why it lives behind a unique_ptr and must not move.
Result<std::unique_ptr<SniItem>> SniItem::export_on(GDBusConnection* bus, SniFacts facts,
                                                    SniHandlers handlers) {
  auto item = std::make_unique<SniItem>(Key{}, bus, std::move(facts), std::move(handlers));
  GError* raw = nullptr;
  item->registration_id_ = g_dbus_connection_register_object(bus, kObjectPath, item_interface(),
                                                             &kVTable, item.get(), nullptr, &raw);
  platform::GErrorPtr error(raw);
  // An id of 0 means failure. Returning here destroys the item, whose destructor skips the ids
  // still at 0.
  if (!item->registration_id_) {
    std::string message = std::string("tray: cannot export the item: ") + error->message;
    return Fail(std::move(message));
  }
  // If another connection already owns the name, DO_NOT_QUEUE makes this report a lost name
  // instead of waiting in line.
  item->own_id_ = g_bus_own_name_on_connection(
      bus, item->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &on_name_acquired,
      &on_name_lost, item.get(), nullptr);
  // The watch reports the initial state too, so an absent watcher leads to on_watcher_vanished and
  // a first hosted report of false.
  item->watch_id_ = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   &on_watcher_appeared, &on_watcher_vanished,
                                                   item.get(), nullptr);
  return item;
}

SniItem::SniItem(Key, GDBusConnection* bus, SniFacts facts, SniHandlers handlers)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      facts_(std::move(facts)),
      handlers_(std::move(handlers)),
      bus_name_(item_bus_name()),
      cancel_(g_cancellable_new()) {}

// Cancelling comes first so that a registration still in flight ends as cancelled and its callback
// leaves this item alone. The other calls detach the remaining callbacks that hold `this`.
SniItem::~SniItem() {
  g_cancellable_cancel(cancel_.get());
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (own_id_) g_bus_unown_name(own_id_);
  if (registration_id_) g_dbus_connection_unregister_object(bus_.get(), registration_id_);
}

void SniItem::set_tooltip(std::string text) {
  // The signal carries no text; hosts respond by reading the ToolTip property, so the new value
  // must be stored before it is sent.
  facts_.tooltip = std::move(text);
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kObjectPath, kItemInterface, "NewToolTip",
                                nullptr, nullptr);
}

// None of the declared methods returns a value, so the same empty reply fits them all.
void SniItem::on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  // Answer first: the host must not wait on whatever the click sets off.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  const std::string_view name(method);
  if (name == "Activate") {
    if (item->handlers_.activate) item->handlers_.activate();
  } else if (name == "ContextMenu") {
    gint32 x = 0, y = 0;
    // The format is certain to match, because GDBus has already checked the arguments against the
    // introspection data.
    g_variant_get(params, "(ii)", &x, &y);
    if (item->handlers_.context_menu) item->handlers_.context_menu(x, y);
  }
  // SecondaryActivate and Scroll mean nothing to this program.
}

// Returns a new floating variant, which GDBus takes over, or null with `error` set.
GVariant* SniItem::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* property, GError** error, gpointer self) {
  const auto* item = static_cast<const SniItem*>(self);
  const SniFacts& facts = item->facts_;
  const std::string_view name(property);
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(facts.id.c_str());
  if (name == "Title") return g_variant_new_string(facts.title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  // The picture travels as pixels; hosts ask for the named and themed forms all the same, and an
  // error there is logged by some of them on every refresh.
  if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName" || name == "IconThemePath") {
    return g_variant_new_string("");
  }
  if (name == "IconPixmap") return facts.icon.to_sni_pixmaps();
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
    // An empty array has no child to take its type from, so the element type is spelled out.
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  }
  if (name == "ToolTip") {
    // Hosts may read the tooltip as rich text; the pilot's summary must show as it reads.
    const std::string title = escape_markup(facts.tooltip);
    // The tooltip goes into the title field, the third, while the icon and the longer description
    // stay empty. The @ lets a ready-made variant stand in for the pixmap array.
    return g_variant_new("(s@a(iiay)ss)", "",
                         g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), title.c_str(),
                         "");
  }
  // False tells hosts that a primary click should call Activate rather than just open the menu.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(facts.menu_path.c_str());
  // Each property declared above has its own branch, so this is reached only if one is added to
  // the XML and not here.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return nullptr;
}

void SniItem::on_name_acquired(GDBusConnection*, const char*, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  item->name_owned_ = true;
  item->register_with_watcher();
}

void SniItem::on_name_lost(GDBusConnection*, const char*, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  item->name_owned_ = false;
  item->set_hosted(false);
}

void SniItem::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  item->watcher_present_ = true;
  // Suppose the watcher is there at start (1), quits (2) and returns (3): a late reply to the
  // first call still carries 1 and is dropped. The new watcher knows nothing of the item, so it is
  // registered again.
  ++item->watcher_generation_;
  item->register_with_watcher();
}

void SniItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* item = static_cast<SniItem*>(self);
  item->watcher_present_ = false;
  ++item->watcher_generation_;
  item->set_hosted(false);
}

void SniItem::register_with_watcher() {
  if (!name_owned_ || !watcher_present_) return;
  auto pending =
      std::make_unique<PendingRegistration>(PendingRegistration{this, watcher_generation_});
  // NO_AUTO_START keeps the call from launching a watcher that has just quit. The released record
  // belongs to on_registered, which GIO calls once whether the call succeeds, fails or is
  // cancelled.
  g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kRegisterTimeoutMs,
                         cancel_.get(), &on_registered, pending.release());
}

void SniItem::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  // Ownership is taken back at once, so each return below frees the record.
  const std::unique_ptr<PendingRegistration> pending(static_cast<PendingRegistration*>(data));
  GError* raw = nullptr;
  const platform::GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  const platform::GErrorPtr error(raw);
  const bool accepted = reply != nullptr;
  const bool cancelled = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
  // Cancelled means the item is gone: `pending->item` must not be touched.
  if (cancelled) return;
  SniItem* item = pending->item;
  if (pending->generation != item->watcher_generation_) return;
  // A refusal or a time-out has no reply and counts as not hosted; no retry follows until the name
  // is acquired or the watcher appears again.
  item->set_hosted(accepted);
}

void SniItem::set_hosted(bool hosted) {
  // An unset optional equals neither true nor false, so the first report gets through whatever its
  // value, and repeats are swallowed.
  if (hosted_ == hosted) return;
  hosted_ = hosted;
  if (handlers_.hosted) handlers_.hosted(hosted);
}

}  // namespace sv::tray
