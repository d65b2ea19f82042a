/*
 * Drives an exported com.canonical.dbusmenu object the way a tray host would. One connection to a
 * private bus exports a two-item menu, and a second calls its methods and compares the printed
 * replies. Ids follow the order of the exported list: 0 is the root, 1 is "show" and 2 is "quit".
 * Chosen items come back by their string id through the callback, which appends them to a list
 * that the tests read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/dbus_menu.h"
#include "platform/linux/gobject_ptr.h"
#include "support/private_bus.h"

namespace sv::tray {
namespace {

using Variant = platform::GVariantPtr;

// The menu on one connection, a host on another.
class DbusMenuOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_.emplace();
    server_ = bus_->connect();
    host_ = bus_->connect();
    ASSERT_TRUE(server_ && host_);
    auto menu = DbusMenu::export_on(server_, {{"show", "Show Starvane"}, {"quit", "Quit"}},
                                    [this](const std::string& id) { chosen_.push_back(id); });
    ASSERT_TRUE(menu.ok()) << menu.error().message;
    menu_ = std::move(*menu);
  }

  void TearDown() override {
    // The menu goes before the connection it is exported on, and the bus goes last. GoogleTest
    // runs this even when an assertion in SetUp failed, hence the null checks.
    menu_.reset();
    if (host_) g_object_unref(host_);
    if (server_) g_object_unref(server_);
    bus_.reset();
  }

  // The reply printed in GVariant text form, or "error" when the call failed.
  std::string ask(const char* method, GVariant* params) {
    Variant reply(test::bus_call(host_, g_dbus_connection_get_unique_name(server_),
                                 DbusMenu::kObjectPath, "com.canonical.dbusmenu", method, params));
    if (!reply) return "error";
    // FALSE drops type annotations at the top level, so an empty child list prints as []. Values
    // inside a variant keep theirs, which is why nested items show @av [].
    char* text = g_variant_print(reply.get(), FALSE);
    std::string printed(text);
    g_free(text);
    return printed;
  }

  std::optional<test::PrivateSessionBus> bus_;
  GDBusConnection* server_ = nullptr;
  GDBusConnection* host_ = nullptr;
  std::unique_ptr<DbusMenu> menu_;
  std::vector<std::string> chosen_;
};

GVariant* names(std::initializer_list<const char*> list) {
  std::vector<const char*> strv(list);
  // The explicit length spares the terminating null and makes an empty list a valid empty string
  // array.
  return g_variant_new_strv(strv.data(), static_cast<gssize>(strv.size()));
}

GVariant* ids(std::initializer_list<gint32> list) {
  std::vector<gint32> values(list);
  return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, values.data(), values.size(),
                                   sizeof(gint32));
}

TEST_F(DbusMenuOnBus, DescribesItsItems) {
  struct Case {
    const char* method;
    GVariant* params;
    const char* reply;
  };
  // An empty name list asks for all properties. Depth 0 leaves out the children, and the root has
  // no label, so its filtered dictionary is empty. A single call on an unknown id fails, while
  // group calls carry on: GetGroupProperties drops id 7, and AboutToShowGroup reports id 5 in its
  // second list.
  for (const Case& c : {
           Case{"GetLayout", g_variant_new("(ii@as)", 0, -1, names({})),
                "(1, (0, {'children-display': <'submenu'>}, "
                "[<(1, {'label': <'Show Starvane'>, 'enabled': <true>, 'visible': <true>}, @av "
                "[])>, "
                "<(2, {'label': <'Quit'>, 'enabled': <true>, 'visible': <true>}, @av [])>]))"},
           Case{"GetLayout", g_variant_new("(ii@as)", 0, 0, names({"label"})), "(1, (0, {}, []))"},
           Case{"GetLayout", g_variant_new("(ii@as)", 2, -1, names({"label"})),
                "(1, (2, {'label': <'Quit'>}, []))"},
           Case{"GetLayout", g_variant_new("(ii@as)", 3, -1, names({})), "error"},
           Case{"GetGroupProperties", g_variant_new("(@ai@as)", ids({2, 7}), names({"label"})),
                "([(2, {'label': <'Quit'>})],)"},
           Case{"GetProperty", g_variant_new("(is)", 1, "label"), "(<'Show Starvane'>,)"},
           Case{"GetProperty", g_variant_new("(is)", 1, "icon-name"), "error"},
           Case{"GetProperty", g_variant_new("(is)", -1, "label"), "error"},
           Case{"AboutToShow", g_variant_new("(i)", 0), "(false,)"},
           Case{"AboutToShowGroup", g_variant_new("(@ai)", ids({0, 1, 5})), "([], [5])"},
       }) {
    EXPECT_EQ(ask(c.method, c.params), c.reply) << c.method;
  }
  EXPECT_TRUE(chosen_.empty());
}

TEST_F(DbusMenuOnBus, ClicksChooseItemsAndOtherEventsDoNot) {
  auto event = [](gint32 id, const char* kind) {
    return g_variant_new("(isvu)", id, kind, g_variant_new_int32(0), 0u);
  };
  // Hovering over an item and clicking the root both get a normal empty reply yet choose nothing;
  // only the unknown id 9 is an error.
  EXPECT_EQ(ask("Event", event(1, "hovered")), "()");
  EXPECT_EQ(ask("Event", event(0, "clicked")), "()");
  EXPECT_EQ(ask("Event", event(9, "clicked")), "error");
  EXPECT_TRUE(chosen_.empty());

  EXPECT_EQ(ask("Event", event(2, "clicked")), "()");
  EXPECT_EQ(chosen_, (std::vector<std::string>{"quit"}));

  GVariantBuilder group;
  g_variant_builder_init(&group, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&group, "(isvu)", 1, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&group, "(isvu)", 4, "clicked", g_variant_new_int32(0), 0u);
  // g_variant_new consumes the builder, so it needs no clearing. Unknown id 4 is returned as an
  // error without stopping the click on id 1, so "show" joins the earlier "quit".
  EXPECT_EQ(ask("EventGroup", g_variant_new("(a(isvu))", &group)), "([4],)");
  EXPECT_EQ(chosen_, (std::vector<std::string>{"quit", "show"}));
}

}  // namespace
}  // namespace sv::tray
