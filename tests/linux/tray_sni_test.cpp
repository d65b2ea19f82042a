#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/gobject_ptr.h"
#include "support/private_bus.h"
#include "tray/tray.h"

namespace sv::tray {
namespace {

using platform::GCharPtr;
using platform::GObjectPtr;

using Variant = platform::GVariantPtr;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Stands in for the desktop's tray host: takes registrations and remembers them.
class FakeWatcher {
 public:
  explicit FakeWatcher(const test::PrivateSessionBus& bus) : connection_(bus.connect()) {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        R"(<node><interface name="org.kde.StatusNotifierWatcher">
             <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
           </interface></node>)",
        nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          const char* service = nullptr;
          g_variant_get(params, "(&s)", &service);
          static_cast<FakeWatcher*>(self)->items.emplace_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    registration_ =
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(
        connection_, kWatcherName, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
          static_cast<FakeWatcher*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    test::spin_until([this] { return owned_; });
  }
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;
  ~FakeWatcher() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(connection_, registration_);
    g_object_unref(connection_);
  }

  std::vector<std::string> items;

 private:
  GDBusConnection* connection_;
  guint registration_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
};

std::vector<std::uint8_t> test_icon() {
  std::vector<std::uint8_t> rgba(32 * 32 * 4, 0);
  rgba[0] = 0x11;  // R
  rgba[1] = 0x22;  // G
  rgba[2] = 0x33;  // B
  rgba[3] = 0x44;  // A
  return rgba;
}

// A display of GDK's broadway backend, made the default while it lives: a display that is not X11,
// where no XEmbed tray can exist, as on Wayland.
class BroadwayDisplay {
 public:
  BroadwayDisplay() : previous_(gdk_display_get_default()) {
    number_ = 40 + static_cast<int>(getpid() % 500);
    const std::string name = ":" + std::to_string(number_);
    // The web front end listens too; on loopback, at a port of its own.
    const std::string port = std::to_string(free_loopback_port());
    GObjectPtr<GSubprocessLauncher> launcher(
        g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE));
    // GDK ends the process when its broadway server goes away, so the server stays until the test
    // process ends, and ends with it.
    g_subprocess_launcher_set_child_setup(
        launcher.get(), [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
    GError* raw = nullptr;
    daemon_.reset(g_subprocess_launcher_spawn(launcher.get(), &raw, "broadwayd", "--address",
                                              "127.0.0.1", "--port", port.c_str(), name.c_str(),
                                              nullptr));
    if (!daemon_) {
      error = std::string("broadwayd: ") + raw->message;
      g_error_free(raw);
      return;
    }
    // It says so once it listens.
    GObjectPtr<GDataInputStream> said(
        g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
    GCharPtr line(g_data_input_stream_read_line(said.get(), nullptr, nullptr, nullptr));
    if (!line || !g_str_has_prefix(line.get(), "Listening on ")) {
      error = "broadwayd did not start";
      return;
    }
    // Only broadway may answer: an X server of that number must not.
    const char* backend = g_getenv("GDK_BACKEND");
    const std::optional<std::string> saved =
        backend ? std::optional<std::string>(backend) : std::nullopt;
    g_setenv("GDK_BACKEND", "broadway", TRUE);
    // It prints that line just before it takes connections.
    for (int attempt = 0; attempt < 100 && !display_; ++attempt) {
      display_ = gdk_display_open(name.c_str());
      if (!display_) g_usleep(50 * 1000);
    }
    if (saved) {
      g_setenv("GDK_BACKEND", saved->c_str(), TRUE);
    } else {
      g_unsetenv("GDK_BACKEND");
    }
    if (!display_) {
      error = "cannot open the broadway display " + name;
      return;
    }
    gdk_display_manager_set_default_display(gdk_display_manager_get(), display_);
  }
  ~BroadwayDisplay() {
    if (display_) gdk_display_manager_set_default_display(gdk_display_manager_get(), previous_);
  }
  BroadwayDisplay(const BroadwayDisplay&) = delete;
  BroadwayDisplay& operator=(const BroadwayDisplay&) = delete;

  std::string error;

 private:
  static int free_loopback_port() {
    GSocket* socket =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any_port = g_inet_socket_address_new(loopback, 0);
    g_socket_bind(socket, any_port, FALSE, nullptr);
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(any_port);
    g_object_unref(loopback);
    g_socket_close(socket, nullptr);
    g_object_unref(socket);
    return port;
  }

  GdkDisplay* previous_;
  GdkDisplay* display_ = nullptr;
  GObjectPtr<GSubprocess> daemon_;
  int number_ = 0;
};

// Counts what GLib and GTK log at warning level or worse while it lives. GLib calls a log handler
// on the thread that logs, the bus's worker thread too, and may still be inside it when the
// handler is removed; so what it writes to lives as long as the process, behind a lock.
class LoggedTroubles {
 public:
  LoggedTroubles() {
    {
      const std::lock_guard lock(sink().mutex);
      sink().listening = true;
      sink().messages.clear();
    }
    previous_ = g_log_set_default_handler(&count, nullptr);
    for (const char* domain : {"Gtk", "Gdk", "GLib-GObject", "GLib-GIO", "GLib"}) {
      ids_.emplace_back(domain, g_log_set_handler(domain, kLevels, &count, nullptr));
    }
  }
  ~LoggedTroubles() {
    for (const auto& [domain, id] : ids_) g_log_remove_handler(domain.c_str(), id);
    g_log_set_default_handler(previous_, nullptr);
    const std::lock_guard lock(sink().mutex);
    sink().listening = false;
  }
  LoggedTroubles(const LoggedTroubles&) = delete;
  LoggedTroubles& operator=(const LoggedTroubles&) = delete;

  std::vector<std::string> messages() const {
    const std::lock_guard lock(sink().mutex);
    return sink().messages;
  }

 private:
  struct Sink {
    std::mutex mutex;
    bool listening = false;
    std::vector<std::string> messages;
  };
  static Sink& sink() {
    static auto* const sink = new Sink;  // never destroyed: a late handler call may still come
    return *sink;
  }

  static constexpr auto kLevels = static_cast<GLogLevelFlags>(
      G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
  static void count(const char* domain, GLogLevelFlags level, const char* message, gpointer) {
    if (!(level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_ERROR))) return;
    const std::lock_guard lock(sink().mutex);
    if (sink().listening) {
      sink().messages.push_back(std::string(domain ? domain : "") + ": " + message);
    }
  }

  GLogFunc previous_;
  std::vector<std::pair<std::string, guint>> ids_;
};

class TrayOnSessionBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    has_display_ = g_getenv("DISPLAY") && gtk_init_check(nullptr, nullptr);
  }

  void SetUp() override {
    if (!has_display_) GTEST_SKIP() << "needs an X display (the test script runs Xvfb)";
    bus_.emplace();
    client_ = bus_->connect();
    ASSERT_NE(client_, nullptr);
  }

  void TearDown() override {
    tray_.reset();
    watcher_.reset();
    if (client_) g_object_unref(client_);
    bus_.reset();
  }

  void create() {
    TraySpec spec;
    spec.id = "sv-tray";
    spec.tooltip = "Starvane Companion";
    spec.title = "Starvane Companion";
    spec.rgba = test_icon();
    spec.menu = {{"show", "Show Starvane"}, {"quit", "Quit"}};
    spec.on_activate = [this] { ++activations_; };
    spec.on_menu_item = [this](const std::string& id) { chosen_.push_back(id); };
    auto tray = create_tray(std::move(spec));
    ASSERT_TRUE(tray.ok()) << tray.error().message;
    tray_ = std::move(*tray);
  }

  // Starts a watcher when there is none, and returns the bus name the tray registered.
  std::string registered_service() {
    if (!watcher_) watcher_.emplace(*bus_);
    EXPECT_TRUE(test::spin_until([this] { return !watcher_->items.empty(); }));
    return watcher_->items.empty() ? std::string() : watcher_->items.front();
  }

  Variant item_property(const std::string& service, const char* name) {
    std::string error;
    Variant reply(test::bus_call(client_, service.c_str(), kItemPath,
                                 "org.freedesktop.DBus.Properties", "Get",
                                 g_variant_new("(ss)", kItemInterface, name), &error));
    EXPECT_TRUE(reply) << name << ": " << error;
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return Variant(value);
  }

  std::string tooltip_title(const std::string& service) {
    Variant tooltip = item_property(service, "ToolTip");
    if (!tooltip) return "<none>";
    const char* title = nullptr;
    g_variant_get(tooltip.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
    return title;
  }

  // Signal subscriptions reach the bus asynchronously; the bus handles one peer's messages in
  // order, so they are in force once a later call from the same peer is answered.
  void settle_match_rules() {
    Variant(test::bus_call(client_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetId", nullptr));
  }

  // Creates the tray and waits until its item has taken a bus name starting with `prefix`.
  bool create_and_await_item_name(const std::string& prefix) {
    struct Seen {
      std::string prefix;
      bool item_on_bus = false;
    } seen{prefix};
    const guint subscription = g_dbus_connection_signal_subscribe(
        client_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
           gpointer data) {
          auto* seen = static_cast<Seen*>(data);
          const char *name = nullptr, *new_owner = nullptr;
          g_variant_get(params, "(&s&s&s)", &name, nullptr, &new_owner);
          if (std::string_view(name).starts_with(seen->prefix) && *new_owner) {
            seen->item_on_bus = true;
          }
        },
        &seen, nullptr);
    settle_match_rules();
    create();
    const bool on_bus = test::spin_until([&] { return seen.item_on_bus; });
    g_dbus_connection_signal_unsubscribe(client_, subscription);
    return on_bus;
  }

  Variant call_item(const std::string& service, const char* method, GVariant* params) {
    std::string error;
    Variant reply(test::bus_call(client_, service.c_str(), kItemPath, kItemInterface, method,
                                 params, &error));
    EXPECT_TRUE(reply) << method << ": " << error;
    return reply;
  }

  static inline bool has_display_ = false;
  std::optional<test::PrivateSessionBus> bus_;
  GDBusConnection* client_ = nullptr;
  std::optional<FakeWatcher> watcher_;
  std::unique_ptr<Tray> tray_;
  int activations_ = 0;
  std::vector<std::string> chosen_;
};

TEST_F(TrayOnSessionBus, RegistersWithTheWatcherAndPublishesItsFacts) {
  watcher_.emplace(*bus_);
  create();
  const std::string service = registered_service();
  EXPECT_EQ(service.rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0), 0u)
      << service;

  struct Text {
    const char* property;
    const char* expected;
  };
  for (const Text& t : {Text{"Id", "sv-tray"}, Text{"Title", "Starvane Companion"},
                        Text{"Category", "ApplicationStatus"}, Text{"Status", "Active"},
                        Text{"Menu", "/MenuBar"}}) {
    Variant value = item_property(service, t.property);
    ASSERT_TRUE(value);
    EXPECT_STREQ(g_variant_get_string(value.get(), nullptr), t.expected) << t.property;
  }
  Variant is_menu = item_property(service, "ItemIsMenu");
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu.get())) << "a left click must reach Activate";
  EXPECT_EQ(tooltip_title(service), "Starvane Companion");

  Variant pixmaps = item_property(service, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &width, &height, &bytes);
  Variant data(bytes);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
  gsize size = 0;
  const auto* argb = static_cast<const std::uint8_t*>(
      g_variant_get_fixed_array(data.get(), &size, sizeof(std::uint8_t)));
  ASSERT_EQ(size, 32u * 32u * 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(argb, argb + 4),
            (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33}))
      << "ARGB32 in network byte order";
}

// Hosts read every property of the interface, one by one or all at once, and log each one the item
// fails to serve.
TEST_F(TrayOnSessionBus, ServesEveryPropertyOfTheInterfaceByGetAndGetAll) {
  create();
  const std::string service = registered_service();
  struct Property {
    const char* name;
    const char* type;
  };
  const std::vector<Property> interface_properties = {
      {"Category", "s"},
      {"Id", "s"},
      {"Title", "s"},
      {"Status", "s"},
      {"WindowId", "i"},
      {"IconName", "s"},
      {"IconPixmap", "a(iiay)"},
      {"OverlayIconName", "s"},
      {"OverlayIconPixmap", "a(iiay)"},
      {"AttentionIconName", "s"},
      {"AttentionIconPixmap", "a(iiay)"},
      {"AttentionMovieName", "s"},
      {"IconThemePath", "s"},
      {"ToolTip", "(sa(iiay)ss)"},
      {"ItemIsMenu", "b"},
      {"Menu", "o"},
  };

  std::string error;
  Variant all(test::bus_call(client_, service.c_str(), kItemPath, "org.freedesktop.DBus.Properties",
                             "GetAll", g_variant_new("(s)", kItemInterface), &error));
  ASSERT_TRUE(all) << error;
  Variant dict(g_variant_get_child_value(all.get(), 0));
  std::vector<std::string> served;
  for (gsize i = 0; i < g_variant_n_children(dict.get()); ++i) {
    const char* name = nullptr;
    g_variant_get_child(dict.get(), i, "{&sv}", &name, nullptr);
    served.emplace_back(name);
  }
  std::sort(served.begin(), served.end());
  std::vector<std::string> expected;
  for (const Property& p : interface_properties) expected.emplace_back(p.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(served, expected);

  for (const Property& p : interface_properties) {
    Variant one = item_property(service, p.name);
    ASSERT_TRUE(one) << p.name;
    EXPECT_STREQ(g_variant_get_type_string(one.get()), p.type) << p.name;
    Variant from_all(g_variant_lookup_value(dict.get(), p.name, nullptr));
    ASSERT_TRUE(from_all) << p.name;
    EXPECT_TRUE(g_variant_equal(one.get(), from_all.get())) << p.name;
  }
  // Nothing of the attention or overlay kind is shown, and the picture is never looked up by name.
  for (const char* name : {"OverlayIconPixmap", "AttentionIconPixmap"}) {
    EXPECT_EQ(g_variant_n_children(item_property(service, name).get()), 0u) << name;
  }
  for (const char* name : {"IconName", "IconThemePath", "AttentionMovieName"}) {
    EXPECT_STREQ(g_variant_get_string(item_property(service, name).get(), nullptr), "") << name;
  }
}

TEST_F(TrayOnSessionBus, TooltipFollowsSetTooltipAndIsAnnounced) {
  create();
  const std::string service = registered_service();
  int announced = 0;
  const guint subscription = g_dbus_connection_signal_subscribe(
      client_, service.c_str(), kItemInterface, "NewToolTip", kItemPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
         gpointer count) { ++*static_cast<int*>(count); },
      &announced, nullptr);
  settle_match_rules();

  tray_->set_tooltip(std::string(200, 'x'));
  EXPECT_TRUE(test::spin_until([&] { return announced == 1; }));
  EXPECT_EQ(tooltip_title(service), std::string(127, 'x'));

  tray_->set_tooltip("");
  EXPECT_TRUE(test::spin_until([&] { return announced == 2; }));
  EXPECT_EQ(tooltip_title(service), "");

  // Hosts may render the tooltip as rich text: a name from the backend stays text.
  tray_->set_tooltip(R"(<a href="x">Vega</a> & <img src="file:///etc/passwd">)");
  EXPECT_TRUE(test::spin_until([&] { return announced == 3; }));
  EXPECT_EQ(tooltip_title(service),
            R"(&lt;a href="x"&gt;Vega&lt;/a&gt; &amp; &lt;img src="file:///etc/passwd"&gt;)");
  g_dbus_connection_signal_unsubscribe(client_, subscription);
}

TEST_F(TrayOnSessionBus, OnlyActivateActivates) {
  create();
  const std::string service = registered_service();

  call_item(service, "SecondaryActivate", g_variant_new("(ii)", 5, 5));
  call_item(service, "Scroll", g_variant_new("(is)", 120, "vertical"));
  call_item(service, "ContextMenu", g_variant_new("(ii)", 5, 5));
  EXPECT_EQ(activations_, 0);
  EXPECT_TRUE(chosen_.empty()) << "opening the menu chooses nothing";

  call_item(service, "Activate", g_variant_new("(ii)", 5, 5));
  EXPECT_EQ(activations_, 1);
}

TEST_F(TrayOnSessionBus, MenuIsExportedInOrderAndClicksReachTheHandler) {
  create();
  const std::string service = registered_service();

  std::string error;
  Variant layout(
      test::bus_call(client_, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error));
  ASSERT_TRUE(layout) << error;
  Variant root(g_variant_get_child_value(layout.get(), 1));
  Variant children(g_variant_get_child_value(root.get(), 2));
  std::vector<std::string> labels;
  gint32 quit_id = -1;
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    Variant boxed(g_variant_get_child_value(children.get(), i));
    Variant child(g_variant_get_variant(boxed.get()));
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get(child.get(), "(i@a{sv}@av)", &id, &props, nullptr);
    Variant properties(props);
    const char* label = "";
    g_variant_lookup(properties.get(), "label", "&s", &label);
    labels.emplace_back(label);
    if (labels.back() == "Quit") quit_id = id;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Show Starvane", "Quit"}));

  Variant reply(test::bus_call(
      client_, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", quit_id, "clicked", g_variant_new_int32(0), 0u), &error));
  ASSERT_TRUE(reply) << error;
  EXPECT_TRUE(test::spin_until([&] { return !chosen_.empty(); }));
  EXPECT_EQ(chosen_, (std::vector<std::string>{"quit"}));
  EXPECT_EQ(activations_, 0);
}

TEST_F(TrayOnSessionBus, WatcherAppearingLaterGetsTheItem) {
  const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
  ASSERT_TRUE(create_and_await_item_name(prefix));

  const std::string service = registered_service();
  EXPECT_TRUE(std::string_view(service).starts_with(prefix)) << service;
  call_item(service, "Activate", g_variant_new("(ii)", 0, 0));
  EXPECT_EQ(activations_, 1);
}

// Without a host the X11 fallback takes over; on any other display there is nothing to fall back on
// (GTK's status icon there has no widget behind it and logs criticals), so the item waits for a
// host without a word.
TEST_F(TrayOnSessionBus, OffX11WithoutAHostStartsQuietlyAndAHostLaterGetsTheItem) {
  BroadwayDisplay broadway;
  ASSERT_TRUE(broadway.error.empty()) << broadway.error;
  ASSERT_STREQ(G_OBJECT_TYPE_NAME(gdk_display_get_default()), "GdkBroadwayDisplay");
  LoggedTroubles troubles;

  const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
  ASSERT_TRUE(create_and_await_item_name(prefix));
  // The tray asked the bus for the watcher before it took its name; a call on its own connection
  // is answered after that, and its reply is handled after the tray has heard there is none.
  platform::GObjectPtr<GDBusConnection> shared(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  bool answered = false;
  g_dbus_connection_call(
      shared.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer flag) {
        g_variant_unref(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        *static_cast<bool*>(flag) = true;
      },
      &answered);
  ASSERT_TRUE(test::spin_until([&] { return answered; }));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(troubles.messages(), std::vector<std::string>{});

  const std::string service = registered_service();
  EXPECT_TRUE(std::string_view(service).starts_with(prefix)) << service;
  call_item(service, "Activate", g_variant_new("(ii)", 0, 0));
  EXPECT_EQ(activations_, 1);
  tray_.reset();
  EXPECT_EQ(troubles.messages(), std::vector<std::string>{});
}

// Trays come and go while a host comes and goes, each tray torn down at another stage of its
// start-up (before the bus is there, with its name or registration on the way, registered) and the
// host leaving at another. Every callback must find its object alive or not run at all; the
// sanitizers watch. Afterwards the bus still serves a tray as on the first day.
TEST_F(TrayOnSessionBus, ComesAndGoesWhileAHostComesAndGoes) {
  LoggedTroubles troubles;
  for (int round = 0; round < 60; ++round) {
    if (round % 4 == 0) {
      watcher_.reset();
    } else if (!watcher_) {
      watcher_.emplace(*bus_);
    }
    create();
    for (int turn = 0; turn < round % 7; ++turn) g_main_context_iteration(nullptr, FALSE);
    if (round % 5 == 3) watcher_.reset();
    if (round % 5 == 4 && !watcher_) watcher_.emplace(*bus_);
    tray_.reset();
    if (round % 3 == 0) g_main_context_iteration(nullptr, FALSE);
  }
  watcher_.reset();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(activations_, 0);

  create();
  const std::string service = registered_service();
  call_item(service, "Activate", g_variant_new("(ii)", 0, 0));
  EXPECT_EQ(activations_, 1);
  EXPECT_EQ(troubles.messages(), std::vector<std::string>{});
}

TEST(CreateTray, RefusesAnUnusableIconOrMenu) {
  auto valid = [] {
    TraySpec spec;
    spec.id = "sv-tray";
    spec.rgba = test_icon();
    spec.menu = {{"show", "Show Starvane"}, {"quit", "Quit"}};
    return spec;
  };
  struct Case {
    const char* what;
    std::function<void(TraySpec&)> spoil;
  };
  for (const Case& c : {
           Case{"too few bytes", [](TraySpec& s) { s.rgba.resize(100); }},
           Case{"size does not match", [](TraySpec& s) { s.width = 16; }},
           Case{"no width", [](TraySpec& s) { s.width = 0; }},
           Case{"negative height", [](TraySpec& s) { s.height = -32; }},
           Case{"no menu", [](TraySpec& s) { s.menu.clear(); }},
           Case{"nameless item", [](TraySpec& s) { s.menu[1].text.clear(); }},
       }) {
    TraySpec spec = valid();
    c.spoil(spec);
    auto tray = create_tray(std::move(spec));
    ASSERT_FALSE(tray.ok()) << c.what;
    EXPECT_FALSE(tray.error().message.empty()) << c.what;
  }
}

}  // namespace
}  // namespace sv::tray
