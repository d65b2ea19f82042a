/*
 * Runs a private D-Bus daemon through GTestDBus and makes calls on it while the default main
 * context keeps turning. The environment is saved before the daemon starts, restored in part once
 * it is up, and restored in full after it stops. bus_call starts an asynchronous call and leaves
 * it to spin_until to run the loop until the callback has stored the outcome.
 */
#include "support/private_bus.h"

#include <glib.h>

namespace sv::test {
namespace {

// GTestDBus clears these for its own reasons; the rest of the process still needs them.
constexpr const char* kTouchedEnv[] = {"DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                                       "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE"};
constexpr guint kGraceMs = 20000;
// Shorter than the grace period, so a call always finishes while its caller still waits.
constexpr int kCallTimeoutMs = 10000;

}  // namespace

PrivateSessionBus::PrivateSessionBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) {
  for (const char* name : kTouchedEnv) {
    const char* value = g_getenv(name);
    // An unset variable is kept as nullopt, so the destructor unsets it again instead of leaving
    // it empty.
    saved_env_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  g_test_dbus_up(bus_);
  address_ = g_test_dbus_get_bus_address(bus_);
  // Only these two come back now; the session bus address stays that of the private bus until the
  // destructor.
  for (const char* name : {"DISPLAY", "XDG_RUNTIME_DIR"}) {
    if (const auto& value = saved_env_[name]) g_setenv(name, value->c_str(), TRUE);
  }
}

PrivateSessionBus::~PrivateSessionBus() {
  g_test_dbus_down(bus_);
  g_object_unref(bus_);
  for (const auto& [name, value] : saved_env_) {
    if (value) {
      g_setenv(name.c_str(), value->c_str(), TRUE);
    } else {
      g_unsetenv(name.c_str());
    }
  }
}

// Opens a new connection each time, which the caller owns; null on failure, with the reason
// dropped.
GDBusConnection* PrivateSessionBus::connect() const {
  return g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

bool spin_until(const std::function<bool()>& done) {
  bool expired = false;
  // The timer also wakes the blocking iteration below, which could otherwise wait forever when no
  // event comes.
  const guint timer = g_timeout_add(
      kGraceMs,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // An expired timer has already removed itself. One still pending must go, since it points at a
  // local variable.
  if (!expired) g_source_remove(timer);
  return done();
}

GVariant* bus_call(GDBusConnection* from, const char* destination, const char* path,
                   const char* interface, const char* method, GVariant* parameters,
                   std::string* error) {
  struct Outcome {
    bool finished = false;
    GVariant* reply = nullptr;
    GError* error = nullptr;
  } outcome;
  g_dbus_connection_call(
      from, destination, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &out->error);
        out->finished = true;
      },
      &outcome);
  spin_until([&] { return outcome.finished; });
  if (outcome.error) {
    if (error) *error = outcome.error->message;
    g_error_free(outcome.error);
  }
  // Null after an error; otherwise the caller owns the reference.
  return outcome.reply;
}

}  // namespace sv::test
