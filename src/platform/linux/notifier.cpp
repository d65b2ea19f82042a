#include "notify/notifier.h"

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/linux/gobject_ptr.h"

namespace sv::notify {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// A hung notification daemon holds one pending call this long, and never the caller.
constexpr int kNotifyTimeoutMs = 5000;
// Notes raised while the bus is still being reached; a flood beyond this is not worth keeping.
constexpr std::size_t kMaxWaiting = 16;

using Connection = platform::GObjectPtr<GDBusConnection>;

struct Note {
  std::string title;
  std::string body;
};

// Calls org.freedesktop.Notifications.Notify without ever waiting: the bus is fetched
// asynchronously, notes raised meanwhile queue up, and replies are only collected to be dropped.
// GIO delivers those callbacks on the caller's thread-default context, which for the main thread
// and the worker pool is the main loop's.
class FreedesktopNotifications final : public Notifier::Backend {
 public:
  explicit FreedesktopNotifications(std::string app_id)
      : state_(std::make_shared<State>(std::move(app_id))) {}

  void show(std::string title, std::string body) override {
    std::unique_lock lock(state_->mutex);
    if (state_->bus && !g_dbus_connection_is_closed(state_->bus.get())) {
      const Connection bus(G_DBUS_CONNECTION(g_object_ref(state_->bus.get())));
      lock.unlock();
      send(bus.get(), state_->app_id, Note{std::move(title), std::move(body)});
      return;
    }
    if (state_->waiting.size() < kMaxWaiting) {
      state_->waiting.push_back(Note{std::move(title), std::move(body)});
    }
    if (state_->connecting) return;
    state_->connecting = true;
    lock.unlock();
    auto keep_alive = std::make_unique<std::shared_ptr<State>>(state_);
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, keep_alive.release());
  }

 private:
  struct State {
    explicit State(std::string id) : app_id(std::move(id)) {}
    const std::string app_id;
    std::mutex mutex;
    Connection bus;
    bool connecting = false;
    std::vector<Note> waiting;
  };

  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<State>> keep_alive(
        static_cast<std::shared_ptr<State>*>(data));
    State& state = **keep_alive;
    const Connection bus(g_bus_get_finish(result, nullptr));
    std::vector<Note> waiting;
    {
      std::lock_guard lock(state.mutex);
      state.connecting = false;
      waiting.swap(state.waiting);  // without a bus they are dropped; the next note tries again
      if (bus) {
        // The session bus is shared with the rest of the program; losing it must not end it.
        g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
        state.bus.reset(G_DBUS_CONNECTION(g_object_ref(bus.get())));
      }
    }
    if (!bus) return;
    for (const Note& note : waiting) send(bus.get(), state.app_id, note);
  }

  static void send(GDBusConnection* bus, const std::string& app_id, const Note& note) {
    // D-Bus carries only valid UTF-8.
    const platform::GCharPtr title(
        g_utf8_make_valid(note.title.data(), static_cast<gssize>(note.title.size())));
    const platform::GCharPtr body(
        g_utf8_make_valid(note.body.data(), static_cast<gssize>(note.body.size())));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
    GVariant* params =
        g_variant_new("(susss@asa{sv}i)", app_id.c_str(), 0u, app_id.c_str(), title.get(),
                      body.get(), g_variant_new_strv(nullptr, 0), &hints, -1);
    g_dbus_connection_call(bus, kService, kPath, kService, "Notify", params, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, &on_reply, nullptr);
  }

  static void on_reply(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    // A refused or lost notification is not worth a word.
    platform::GVariantPtr reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    platform::GErrorPtr dropped(error);
  }

  std::shared_ptr<State> state_;
};

}  // namespace

Notifier::Notifier(std::string app_id)
    : backend_(std::make_unique<FreedesktopNotifications>(std::move(app_id))) {}

}  // namespace sv::notify
