/*
 * Runs Notifier against a private session bus on which FakeDaemon owns the notification service's
 * name and keeps a Received for each Notify call. Calls are handled as the GLib main loop turns,
 * so a test shows its notes, spins until the expected number has arrived, and only then looks at
 * the records. One test puts the real dunst in the fake's place. The fixture holds bus, daemon and
 * notifier as optionals, so a test can start, stop or replace the daemon while the same notifier
 * lives on.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "notify/notifier.h"
#include "platform/linux/gobject_ptr.h"
#include "support/private_bus.h"
#include "support/scratch.h"

namespace sv::notify {
namespace {

constexpr const char* kAppId = "com.starvane.companion";

// What one Notify call carried, copied out of the message so that it outlives it. Of the actions
// only the number is kept.
struct Received {
  std::string app_name;
  guint32 replaces_id;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::size_t actions;
  std::string desktop_entry;
  gint32 expire_timeout;
  // The "image-data" hint, when sent.
  struct Image {
    gint32 width, height, rowstride;
    gboolean has_alpha;
    gint32 bits_per_sample, channels;
    std::size_t bytes;
  };
  std::optional<Image> image;
};

// Stands in for the desktop's notification daemon. A hung one takes calls and never answers.
class FakeDaemon {
 public:
  FakeDaemon(const test::PrivateSessionBus& bus, bool hung,
             std::vector<std::string> capabilities = {"body"})
      : connection_(bus.connect()), hung_(hung), capabilities_(std::move(capabilities)) {
    // Parsed once and shared by all daemons the tests create. GDBus checks incoming calls against
    // this description, so a Notify with other argument types is turned away before on_method
    // unpacks it.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        R"(<node><interface name="org.freedesktop.Notifications">
             <method name="Notify">
               <arg type="s" direction="in"/><arg type="u" direction="in"/>
               <arg type="s" direction="in"/><arg type="s" direction="in"/>
               <arg type="s" direction="in"/><arg type="as" direction="in"/>
               <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
               <arg type="u" direction="out"/>
             </method>
             <method name="GetCapabilities"><arg type="as" direction="out"/></method>
           </interface></node>)",
        nullptr);
    static const GDBusInterfaceVTable vtable{&FakeDaemon::on_method, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so whoever finds the name also finds
    // a handler behind it.
    registration_ =
        g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(
        connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
          static_cast<FakeDaemon*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    // The name is granted through a callback on the main loop. Waiting here means that a test can
    // send as soon as the constructor is done.
    test::spin_until([this] { return owned_; });
  }
  // GLib holds this object's address as callback data for both the registration and the name, so
  // it must stay where it was built. The fixture therefore emplaces it.
  FakeDaemon(const FakeDaemon&) = delete;
  FakeDaemon& operator=(const FakeDaemon&) = delete;
  // Calls held by a hung daemon are answered now, which also releases the invocations. The
  // connection goes last because giving up the name and the object still needs it.
  ~FakeDaemon() {
    for (GDBusMethodInvocation* held : held_) {
      g_dbus_method_invocation_return_dbus_error(held, "org.example.Gone", "daemon stopped");
    }
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(connection_, registration_);
    g_object_unref(connection_);
  }

  std::vector<Received> received;
  int capability_queries = 0;

 private:
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* daemon = static_cast<FakeDaemon*>(self);
    // Only the two methods described in the XML get here, so whatever is not this one is Notify.
    // It is answered even by a hung daemon, which holds back Notify alone.
    if (std::string_view(method) == "GetCapabilities") {
      ++daemon->capability_queries;
      GVariantBuilder names;
      g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
      for (const auto& name : daemon->capabilities_)
        g_variant_builder_add(&names, "s", name.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &names));
      return;
    }
    Received r{};
    const char *app_name, *app_icon, *summary, *body;
    GVariant *actions, *hints;
    // The "&s" strings are borrowed from params and are copied below. The "@" values come with
    // references of their own, which are released once they have been read.
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app_name, &r.replaces_id, &app_icon, &summary,
                  &body, &actions, &hints, &r.expire_timeout);
    r.app_name = app_name;
    r.app_icon = app_icon;
    r.summary = summary;
    r.body = body;
    r.actions = g_variant_n_children(actions);
    const char* entry = "";
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) r.desktop_entry = entry;
    if (GVariant* image = g_variant_lookup_value(hints, "image-data", nullptr)) {
      Received::Image i{};
      GVariant* pixels = nullptr;
      // A hint of another type is still recorded, but with every field zero, so the tests' size
      // checks fail and g_variant_get never meets a type it was not told to expect.
      if (g_variant_is_of_type(image, G_VARIANT_TYPE("(iiibiiay)"))) {
        g_variant_get(image, "(iiibii@ay)", &i.width, &i.height, &i.rowstride, &i.has_alpha,
                      &i.bits_per_sample, &i.channels, &pixels);
        // Each element of the array is one byte, so its size is the number of pixel bytes.
        i.bytes = g_variant_get_size(pixels);
        g_variant_unref(pixels);
      }
      r.image = i;
      g_variant_unref(image);
    }
    g_variant_unref(actions);
    g_variant_unref(hints);
    daemon->received.push_back(std::move(r));
    if (daemon->hung_) {
      daemon->held_.push_back(invocation);
    } else {
      // The record is stored first, so the ids given out start at 1. Zero is left free, since as a
      // replaces_id it means that no earlier note is replaced.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u)", static_cast<guint32>(daemon->received.size())));
    }
  }

  GDBusConnection* connection_;
  bool hung_;
  std::vector<std::string> capabilities_;
  guint registration_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
  std::vector<GDBusMethodInvocation*> held_;
};

class NotifierOnSessionBus : public ::testing::Test {
 protected:
  // The client goes first and the bus last, because the daemon's destructor still answers held
  // calls and gives up its name over the bus.
  void TearDown() override {
    notifier_.reset();
    daemon_.reset();
    bus_.reset();
  }

  // Declared first so that the private bus is up before the notifier is built.
  std::optional<test::PrivateSessionBus> bus_{std::in_place};
  std::optional<FakeDaemon> daemon_;
  std::optional<Notifier> notifier_{std::in_place, kAppId, "/proc/self/exe"};
};

TEST_F(NotifierOnSessionBus, ShowsTitleAndBodyAttributedToTheApplication) {
  daemon_.emplace(*bus_, /*hung=*/false);
  notifier_->show("Docked", "Arrived at Vega · 1,200 gold");
  // Has to be an assertion that ends the test: front() below needs at least one record.
  ASSERT_TRUE(test::spin_until([&] { return daemon_->received.size() == 1; }));

  const Received& r = daemon_->received.front();
  EXPECT_EQ(r.app_name, kAppId);
  EXPECT_EQ(r.replaces_id, 0u);
  EXPECT_EQ(r.summary, "Docked");
  EXPECT_EQ(r.body, "Arrived at Vega · 1,200 gold");
  EXPECT_EQ(r.actions, 0u);
  EXPECT_EQ(r.desktop_entry, kAppId);
  // Minus one leaves it to the daemon how long the note stays.
  EXPECT_EQ(r.expire_timeout, -1);
}

// The daemon finds a named icon only in the theme; a copy that is not installed has none there.
TEST_F(NotifierOnSessionBus, NamesTheInstalledIconAndSendsThePictureFromABuildFolder) {
  daemon_.emplace(*bus_, /*hung=*/false);
  const test::ScratchFolder prefix;
  std::filesystem::create_directories(prefix / "usr/share/icons/hicolor/48x48/apps");
  test::write_bytes(prefix / "usr/share/icons/hicolor/48x48/apps" / (std::string(kAppId) + ".png"),
                    "png");
  // This theme folder exists but holds only another program's icon, so finding the folder is not
  // enough to count as installed.
  std::filesystem::create_directories(prefix / "build/share/icons/hicolor/48x48/apps");
  test::write_bytes(prefix / "build/share/icons/hicolor/48x48/apps/other.app.png", "png");
  struct Case {
    const char* what;
    std::filesystem::path executable;
    bool installed;
  };
  // The executables under the prefix are never created; only where their paths lie counts. Linux
  // adds " (deleted)" to the /proc/self/exe target once the running file has been unlinked, and
  // such a path must still lead to the icons beside it.
  const Case cases[] = {
      {"installed beside its icon", prefix / "usr/bin/starvane-companion", true},
      {"installed, its file replaced by an upgrade",
       prefix / "usr/bin/starvane-companion (deleted)", true},
      {"in a build folder whose theme lacks the icon", prefix / "build/bin/starvane-companion",
       false},
      {"this test program, run from its build folder", "/proc/self/exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Forgets the note of the case before, so the wait below is for this one.
    daemon_->received.clear();
    Notifier notifier(kAppId, c.executable);
    notifier.show("Docked", "");
    ASSERT_TRUE(test::spin_until([&] { return daemon_->received.size() == 1; }));
    const Received& r = daemon_->received.front();
    EXPECT_EQ(r.desktop_entry, kAppId);
    if (c.installed) {
      EXPECT_EQ(r.app_icon, kAppId);
      EXPECT_FALSE(r.image.has_value());
      continue;
    }
    EXPECT_EQ(r.app_icon, "");
    ASSERT_TRUE(r.image.has_value()) << "no image-data hint of type (iiibiiay)";
    EXPECT_EQ(r.image->width, 32);
    EXPECT_EQ(r.image->height, 32);
    EXPECT_TRUE(r.image->has_alpha);
    EXPECT_EQ(r.image->bits_per_sample, 8);
    EXPECT_EQ(r.image->channels, 4);
    EXPECT_GE(r.image->rowstride, 32 * 4);
    // Rows may be padded to the stride except the last: a stride of 128 gives 128 * 31 + 128 =
    // 4096 bytes, one of 132 gives 4220.
    EXPECT_EQ(r.image->bytes,
              static_cast<std::size_t>(r.image->rowstride) * 31 + 32 * 4);  // last row unpadded
  }
}

TEST_F(NotifierOnSessionBus, NotesKeepTheirOrderAndMalformedTextStillArrives) {
  daemon_.emplace(*bus_, /*hung=*/false);
  notifier_->show("one", "");
  notifier_->show("two", "bad \xFF byte");
  notifier_->show("three", "");
  ASSERT_TRUE(test::spin_until([&] { return daemon_->received.size() == 3; }));
  EXPECT_EQ(daemon_->received[0].summary, "one");
  EXPECT_EQ(daemon_->received[1].summary, "two");
  // D-Bus strings must be valid UTF-8, so the stray byte arrives as U+FFFD, which is the three
  // bytes EF BF BD.
  EXPECT_EQ(daemon_->received[1].body, "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(daemon_->received[2].summary, "three");
}

// Backend text (a location's name) must read as text where the daemon renders markup, and a
// daemon that shows text as it is must get it unchanged.
TEST_F(NotifierOnSessionBus, BodyEscapedOnlyForAMarkupDaemonAndLongTextsCut) {
  const std::string hostile =
      R"(<a href="https://x.example">Vega</a> & <img src="file:///etc/passwd">)";
  // Only "&", "<" and ">" are replaced; the double quotes stay as they are.
  const std::string escaped =
      "&lt;a href=\"https://x.example\"&gt;Vega&lt;/a&gt; &amp; &lt;img "
      "src=\"file:///etc/passwd\"&gt;";
  struct Case {
    const char* what;
    std::vector<std::string> capabilities;
    std::string body;
  };
  const Case cases[] = {
      {"reads markup", {"body", "body-markup", "body-hyperlinks"}, escaped},
      {"plain text only", {"body"}, hostile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    daemon_.emplace(*bus_, /*hung=*/false, c.capabilities);
    // A new notifier for each daemon, so that what one daemon said of its capabilities cannot
    // carry over to the next round.
    Notifier notifier(kAppId, "/proc/self/exe");
    notifier.show("Docked at <b>Vega</b> & co", hostile);
    notifier.show(std::string(200, 't'), std::string(700, 'b'));
    ASSERT_TRUE(test::spin_until([&] { return daemon_->received.size() == 2; }));
    // The summary is plain text to every daemon.
    EXPECT_EQ(daemon_->received[0].summary, "Docked at <b>Vega</b> & co");
    EXPECT_EQ(daemon_->received[0].body, c.body);
    // The cut text is 120 characters long for a summary and 600 for a body, with the ellipsis
    // counted as the last one: 119 + 1 and 599 + 1.
    EXPECT_EQ(daemon_->received[1].summary, std::string(119, 't') + "\u2026");
    EXPECT_EQ(daemon_->received[1].body, std::string(599, 'b') + "\u2026");
    // Asked once, not per note.
    EXPECT_EQ(daemon_->capability_queries, 1);
    daemon_.reset();
  }
}

// The real dunst renders body markup: what it made of a hostile body shows the escaping works,
// and that it keeps the summary plain by itself.
TEST_F(NotifierOnSessionBus, DunstShowsAHostileBodyAsText) {
  const char* display = g_getenv("DISPLAY");
  platform::GCharPtr dunst(g_find_program_in_path("dunst"));
  if (!display || !*display || !dunst) GTEST_SKIP() << "needs dunst and a display";
  GPid pid = 0;
  const char* argv[] = {dunst.get(), nullptr};
  // The null environment lets dunst inherit this process's own, display included. GLib reaps the
  // child itself, as the flag that leaves this to the caller is not set, so the kill at the end
  // needs no wait.
  ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                            GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                            nullptr, nullptr, &pid, nullptr));
  GDBusConnection* client = bus_->connect();
  auto call_dunst = [&](const char* method) {
    return test::bus_call(client, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                          "org.dunstproject.cmd0", method, nullptr);
  };
  // The spawn returns before dunst has taken its name on the bus. An answer to one of its own
  // methods proves it is listening, and only then is the note sent.
  ASSERT_TRUE(test::spin_until([&] {
    GVariant* reply = call_dunst("NotificationListHistory");
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }));

  notifier_->show("Docked & <b>safe</b>",
                  R"(At <a href="https://x.example">Vega</a> & <img src="file:///etc/passwd">)");
  std::string message;
  // A note enters dunst's history only once it is closed, so each turn closes whatever is shown
  // and then looks at the first entry. Turns before the note has arrived find an empty list and
  // try again. A timeout here must not end the test, or dunst would be left running.
  EXPECT_TRUE(test::spin_until([&] {
    if (GVariant* closed = call_dunst("NotificationCloseAll")) g_variant_unref(closed);
    GVariant* history = call_dunst("NotificationListHistory");
    if (!history) return false;
    GVariant* list = g_variant_get_child_value(history, 0);
    if (g_variant_n_children(list) > 0) {
      GVariant* first = g_variant_get_child_value(list, 0);
      const char* text = nullptr;
      // The text is borrowed from the entry, so it is copied before the entry is released.
      if (g_variant_lookup(first, "message", "&s", &text)) message = text;
      g_variant_unref(first);
    }
    g_variant_unref(list);
    g_variant_unref(history);
    return !message.empty();
  }));
  kill(pid, SIGTERM);
  g_spawn_close_pid(pid);
  g_object_unref(client);
  // dunst's message is markup it is about to draw: entities there are text on screen.
  EXPECT_NE(message.find("Docked &amp; &lt;b&gt;safe&lt;/b&gt;"), std::string::npos) << message;
  EXPECT_NE(message.find("At &lt;a href=\"https://x.example\"&gt;Vega&lt;/a&gt; &amp; &lt;img"),
            std::string::npos)
      << message;
}

TEST_F(NotifierOnSessionBus, AHungDaemonHoldsNothingUp) {
  daemon_.emplace(*bus_, /*hung=*/true);
  notifier_->show("first", "never answered");
  notifier_->show("second", "not queued behind the first");
  // Neither call has been answered at this point, so seeing both shows that the second did not
  // wait for the first one's reply.
  EXPECT_TRUE(test::spin_until([&] { return daemon_->received.size() == 2; }));
}

TEST_F(NotifierOnSessionBus, ANoteWithoutADaemonIsDroppedAndLaterNotesStillGo) {
  daemon_.emplace(*bus_, /*hung=*/false);
  notifier_->show("first", "");
  ASSERT_TRUE(test::spin_until([&] { return daemon_->received.size() == 1; }));

  daemon_.reset();
  GDBusConnection* client = bus_->connect();
  auto daemon_gone = [&] {
    GVariant* reply = test::bus_call(client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameHasOwner",
                                     g_variant_new("(s)", "org.freedesktop.Notifications"));
    // Starts as TRUE so that a failed call counts as "still there" and the wait goes on.
    gboolean owned = TRUE;
    if (reply) g_variant_get(reply, "(b)", &owned);
    if (reply) g_variant_unref(reply);
    return !owned;
  };
  // Until the bus itself reports the name free, the next note could still be routed to the old
  // daemon.
  ASSERT_TRUE(test::spin_until(daemon_gone));
  g_object_unref(client);

  notifier_->show("lost", "nobody listens");
  // The notifier shares the process's session connection, which keeps its messages in order:
  // once this round trip is back, the bus has already refused the note.
  GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(shared, nullptr);
  // The answer itself does not matter; any call the bus replies to would serve as the marker.
  GVariant* id = test::bus_call(shared, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetId", nullptr);
  ASSERT_NE(id, nullptr);
  g_variant_unref(id);
  g_object_unref(shared);

  daemon_.emplace(*bus_, /*hung=*/false);
  notifier_->show("next", "");
  // Waits for any note at all, not for exactly one: had "lost" been kept and sent again, it would
  // show up as the first record or as a second one.
  ASSERT_TRUE(test::spin_until([&] { return !daemon_->received.empty(); }));
  EXPECT_EQ(daemon_->received.size(), 1u);
  EXPECT_EQ(daemon_->received.front().summary, "next");
}

}  // namespace
}  // namespace sv::notify
