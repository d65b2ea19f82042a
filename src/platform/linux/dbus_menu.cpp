/*
 * Answers a menu host's D-Bus calls from a list of items fixed at construction. Registration
 * passes the menu's own address as user data, which is how the static method handler finds its way
 * back to the object, and the destructor ends the registration. Layouts and properties are built
 * anew for each call, by functions that expect an id already accepted by known. Clicks are
 * gathered in a local list while a call is handled and reach the listener only after the reply.
 */
#include "platform/linux/dbus_menu.h"

#include <cstring>
#include <string_view>

namespace sv::tray {
namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";
constexpr guint32 kRevision = 1;

constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)xml";

// Parses the XML once, on first use. The returned interface belongs to the node, so the node is
// static and stays alive for every later menu.
GDBusInterfaceInfo* menu_interface() {
  static const platform::GLibPtr<GDBusNodeInfo> node(
      g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
  return node->interfaces[0];
}

// An empty list of wanted property names asks for all of them.
bool wanted(const char* const* names, const char* name) {
  if (!names || !*names) return true;
  for (; *names; ++names) {
    if (std::strcmp(*names, name) == 0) return true;
  }
  return false;
}

// Frees the array but not its strings: the "^a&s" format allocates only the array, while the
// strings still belong to the message. Freeing them as well would corrupt it.
struct StrvFree {
  void operator()(const char** strv) const { g_free(strv); }
};
using Names = std::unique_ptr<const char*, StrvFree>;

void unknown_item(GDBusMethodInvocation* invocation, gint32 id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "Unknown menu item %d", id);
}

}  // namespace

// There is no setter, as the interface declares all its properties read-only.
const GDBusInterfaceVTable DbusMenu::kVTable = {
    &DbusMenu::on_method, &DbusMenu::on_get_property, nullptr, {}};

Result<std::unique_ptr<DbusMenu>> DbusMenu::export_on(GDBusConnection* bus,
                                                      std::vector<MenuItem> items, OnItem on_item) {
  auto menu = std::make_unique<DbusMenu>(Key{}, bus, std::move(items), std::move(on_item));
  GError* raw = nullptr;
  // GIO keeps the bare pointer and takes no ownership. Returning the unique_ptr leaves the object
  // at the same address, so the pointer holds until the destructor unregisters it.
  menu->registration_id_ = g_dbus_connection_register_object(bus, kObjectPath, menu_interface(),
                                                             &kVTable, menu.get(), nullptr, &raw);
  platform::GErrorPtr error(raw);
  if (!menu->registration_id_) {
    std::string message = std::string("tray menu: cannot export: ") + error->message;
    return Fail(std::move(message));
  }
  return menu;
}

DbusMenu::DbusMenu(Key, GDBusConnection* bus, std::vector<MenuItem> items, OnItem on_item)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      items_(std::move(items)),
      on_item_(std::move(on_item)) {}

DbusMenu::~DbusMenu() {
  // The id is still 0 when the export failed, and then there is nothing to unregister.
  if (registration_id_) g_dbus_connection_unregister_object(bus_.get(), registration_id_);
}

// Builds the property dictionary of one id, limited to the wanted names. The id must be known,
// because it indexes the list directly: id 1 reads items_[0]. The result is a floating reference,
// which the caller either packs into another variant or sinks.
GVariant* DbusMenu::properties(gint32 id, const char* const* names) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  if (id == 0) {
    if (wanted(names, "children-display")) {
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
  } else {
    const MenuItem& item = items_[static_cast<std::size_t>(id) - 1];
    if (wanted(names, "label")) {
      g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item.text.c_str()));
    }
    if (wanted(names, "enabled")) {
      g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    }
    if (wanted(names, "visible")) {
      g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
  }
  return g_variant_builder_end(&props);
}

// Builds one node and, for the root, its children. A negative depth means no limit, 0 means the
// node alone, and each level down uses up one. With two items, layout(0, 1) gives the root holding
// nodes 1 and 2, both built with depth 0. Items have no children of their own, so the recursion
// ends after one level whatever the depth.
GVariant* DbusMenu::layout(gint32 id, gint32 depth, const char* const* names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && depth != 0) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      GVariant* child = layout(static_cast<gint32>(i + 1), depth < 0 ? -1 : depth - 1, names);
      g_variant_builder_add(&children, "v", child);
    }
  }
  // This consumes both the floating dictionary and the builder, so neither needs freeing here.
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

// Only records the click, as the item's own string id, and leaves the reporting to on_method.
// Other events, and a click on the root, are accepted without effect.
bool DbusMenu::handle_event(gint32 id, const char* event, std::vector<std::string>& clicked) const {
  if (!known(id)) return false;
  if (id > 0 && std::string_view(event) == "clicked") {
    clicked.push_back(items_[static_cast<std::size_t>(id) - 1].id);
  }
  return true;
}

void DbusMenu::on_method(GDBusConnection*, const char*, const char*, const char*,
                         const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                         gpointer self) {
  const auto* menu = static_cast<const DbusMenu*>(self);
  const std::string_view name(method);
  std::vector<std::string> clicked;

  if (name == "GetLayout") {
    gint32 parent = 0, depth = 0;
    const char** raw = nullptr;
    g_variant_get(params, "(ii^a&s)", &parent, &depth, &raw);
    const Names names(raw);
    // An unknown id is answered with an error, and the handler must return at once, since an
    // invocation takes exactly one reply.
    if (!menu->known(parent)) return unknown_item(invocation, parent);
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(u@(ia{sv}av))", kRevision, menu->layout(parent, depth, names.get())));
  } else if (name == "GetGroupProperties") {
    GVariant* ids = nullptr;
    const char** raw = nullptr;
    g_variant_get(params, "(@ai^a&s)", &ids, &raw);
    // "@ai" hands over a reference of our own. It has to outlive the loop below, because
    // wanted_ids points into its data.
    const platform::GVariantPtr owned_ids(ids);
    const Names names(raw);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gsize count = 0;
    const auto* wanted_ids =
        static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
    // An empty id list asks for everything, the root included: with three items the loop runs over
    // ids 0 to 3.
    const gsize all = menu->items_.size() + 1;
    for (gsize i = 0; i < (count ? count : all); ++i) {
      const gint32 id = count ? wanted_ids[i] : static_cast<gint32>(i);
      // Unknown ids are left out of the answer instead of failing the whole call.
      if (menu->known(id)) {
        g_variant_builder_add(&out, "(i@a{sv})", id, menu->properties(id, names.get()));
      }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const char* property = nullptr;
    g_variant_get(params, "(i&s)", &id, &property);
    if (!menu->known(id)) return unknown_item(invocation, id);
    // Asking for a single name lets properties do the selection, so GetProperty and GetLayout
    // cannot disagree about a value.
    const char* only[] = {property, nullptr};
    // The dictionary arrives floating and is not packed into a reply here, so it is sunk to be
    // released at the end of the branch.
    const platform::GVariantPtr props(g_variant_ref_sink(menu->properties(id, only)));
    const platform::GVariantPtr value(g_variant_lookup_value(props.get(), property, nullptr));
    // Nothing is found when the item lacks the property, such as "label" on the root.
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "Menu item %d has no property %s", id, property);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
  } else if (name == "Event") {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    // Returning early loses no click, as an unknown id never adds one.
    if (!menu->handle_event(id, event, clicked)) return unknown_item(invocation, id);
    // Event has no output arguments, but the host still gets an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const char* event = nullptr;
    // The event name is borrowed from the message, and the null pointers skip the data and the
    // timestamp. One group may hold several clicks, which are kept in their order.
    while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      // A bad id is listed in the reply while the other events of the group still take effect.
      if (!menu->handle_event(id, event, clicked)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
  } else if (name == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(params, "(i)", &id);
    if (!menu->known(id)) return unknown_item(invocation, id);
    // The items never change, so the host has no reason to read the layout again.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    GVariantIter* ids = nullptr;
    g_variant_get(params, "(ai)", &ids);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      if (!menu->known(id)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_iter_free(ids);
    // The first array, of ids that need an update, is empty for the same reason; only the unknown
    // ids are filled in.
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(@aiai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), &errors));
  }

  // Reported only now, with the host already answered; the handler may well end the program.
  if (clicked.empty()) return;
  // The listener is copied to the stack because it may destroy this menu, and on_item_ with it.
  // From here on the loop touches only locals, so the remaining clicks can still be delivered.
  const OnItem on_item = menu->on_item_;
  for (const std::string& id : clicked) {
    if (on_item) on_item(id);
  }
}

// The values are the same for every menu, so the object itself is not needed. A null result must
// come with the error set, which GIO then sends to the caller.
GVariant* DbusMenu::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* property, GError** error, gpointer) {
  const std::string_view name(property);
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  // With a length of 0 the null pointer is not read, and the result is an empty string array.
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return nullptr;
}

}  // namespace sv::tray
