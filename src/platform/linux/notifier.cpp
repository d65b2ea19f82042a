#include "notify/notifier.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <vector>

#include "assets/asset_table.h"
#include "common/markup.h"
#include "platform/linux/gobject_ptr.h"

namespace sv::notify {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// A hung notification daemon holds one pending call this long, and never the caller.
constexpr int kNotifyTimeoutMs = 5000;
// Notes raised while the bus is still being reached; a flood beyond this is not worth keeping.
constexpr std::size_t kMaxWaiting = 16;
// Longer texts are cut: a notice is a line or two, and a backend must not fill the screen.
constexpr std::size_t kMaxTitleChars = 120;
constexpr std::size_t kMaxBodyChars = 600;

using Connection = platform::GObjectPtr<GDBusConnection>;

struct Note {
  std::string title;
  std::string body;
};

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// An installed copy finds its icon in the hicolor theme of its own prefix, where the daemon
// looks it up by name. Only the folder matters: after an upgrade the running file is deleted.
bool icon_installed(const std::filesystem::path& executable, const std::string& app_id) {
  std::error_code error;
  std::filesystem::path path = executable;
  if (std::filesystem::is_symlink(path, error)) path = std::filesystem::read_symlink(path, error);
  const auto hicolor = path.parent_path().parent_path() / "share" / "icons" / "hicolor";
  std::filesystem::directory_iterator size(hicolor, error);
  for (; !error && size != std::filesystem::directory_iterator(); size.increment(error)) {
    if (std::filesystem::exists(size->path() / "apps" / (app_id + ".png"), error)) return true;
  }
  return false;
}

// The compiled-in icon as the "image-data" hint (iiibiiay: width, height, row stride, alpha,
// bits per sample, channels, pixels), for a copy that has no themed icon to name.
Variant icon_pixels() {
  const auto* entry = assets::find_asset(assets::app_icons(), "/32x32.png");
  if (!entry) return nullptr;
  const platform::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  const bool loaded =
      gdk_pixbuf_loader_write(loader.get(), entry->data.data(), entry->data.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* decoded = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!decoded) return nullptr;
  const platform::GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  const platform::GBytesPtr pixels(gdk_pixbuf_read_pixel_bytes(rgba.get()));
  Variant image(g_variant_ref_sink(g_variant_new(
      "(iiibii@ay)", gdk_pixbuf_get_width(rgba.get()), gdk_pixbuf_get_height(rgba.get()),
      gdk_pixbuf_get_rowstride(rgba.get()), TRUE, 8, 4,
      g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, pixels.get(), TRUE))));
  return image;
}

// Calls org.freedesktop.Notifications.Notify without ever waiting: the bus is fetched and the
// daemon's capabilities asked asynchronously, notes raised meanwhile queue up, and replies are only
// collected to be dropped.
// GIO delivers those callbacks on the caller's thread-default context, which for the main thread
// and the worker pool is the main loop's.
class FreedesktopNotifications final : public Notifier::Backend {
 public:
  FreedesktopNotifications(std::string app_id, const std::filesystem::path& executable)
      : state_(std::make_shared<State>(std::move(app_id))) {
    if (!icon_installed(executable, state_->app_id)) state_->icon_pixels = icon_pixels();
  }

  void show(std::string title, std::string body) override {
    std::unique_lock lock(state_->mutex);
    if (state_->ready && state_->bus && !g_dbus_connection_is_closed(state_->bus.get())) {
      const Connection bus(G_DBUS_CONNECTION(g_object_ref(state_->bus.get())));
      const bool markup = state_->body_markup;
      lock.unlock();
      send(bus.get(), *state_, markup, Note{std::move(title), std::move(body)});
      return;
    }
    if (state_->waiting.size() < kMaxWaiting) {
      state_->waiting.push_back(Note{std::move(title), std::move(body)});
    }
    if (state_->connecting) return;
    state_->connecting = true;
    state_->ready = false;
    lock.unlock();
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, hold(state_));
  }

 private:
  struct State {
    explicit State(std::string id) : app_id(std::move(id)) {}
    const std::string app_id;
    // Set once before the first note: the icon when it is not installed under `app_id`.
    Variant icon_pixels;
    std::mutex mutex;
    Connection bus;
    bool connecting = false;
    // The bus is reached and the daemon's capabilities are known.
    bool ready = false;
    // Whether the daemon reads the body as markup; a daemon that does not answer is taken to.
    bool body_markup = true;
    std::vector<Note> waiting;
  };

  static gpointer hold(const std::shared_ptr<State>& state) {
    return std::make_unique<std::shared_ptr<State>>(state).release();
  }

  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<State>> keep_alive(static_cast<std::shared_ptr<State>*>(data));
    State& state = **keep_alive;
    const Connection bus(g_bus_get_finish(result, nullptr));
    if (!bus) {
      std::lock_guard lock(state.mutex);
      state.connecting = false;
      state.waiting.clear();  // without a bus they are dropped; the next note tries again
      return;
    }
    {
      std::lock_guard lock(state.mutex);
      // The session bus is shared with the rest of the program; losing it must not end it.
      g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
      state.bus.reset(G_DBUS_CONNECTION(g_object_ref(bus.get())));
    }
    // Asked once per connection; notes wait for the answer, so none goes out before it is known
    // whether the daemon would read its body as markup.
    g_dbus_connection_call(bus.get(), kService, kPath, kService, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs,
                           nullptr, &on_capabilities, keep_alive.release());
  }

  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<State>> keep_alive(
        static_cast<std::shared_ptr<State>*>(data));
    State& state = **keep_alive;
    GError* error = nullptr;
    platform::GVariantPtr reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    platform::GErrorPtr dropped(error);
    bool markup = true;
    if (reply) {
      platform::GVariantPtr capabilities(g_variant_get_child_value(reply.get(), 0));
      gsize count = 0;
      // The strings belong to the variant; only the array is ours.
      const platform::GLibPtr<const gchar*> names(g_variant_get_strv(capabilities.get(), &count));
      markup = false;
      for (gsize i = 0; i < count; ++i) {
        if (std::string_view(names.get()[i]) == "body-markup") markup = true;
      }
    }
    std::vector<Note> waiting;
    {
      std::lock_guard lock(state.mutex);
      state.body_markup = markup;
      state.ready = true;
      state.connecting = false;
      waiting.swap(state.waiting);
    }
    for (const Note& note : waiting) send(G_DBUS_CONNECTION(source), state, markup, note);
  }

  static void send(GDBusConnection* bus, const State& state, bool body_markup, const Note& note) {
    const std::string& app_id = state.app_id;
    // D-Bus carries only valid UTF-8, which the cut makes of anything. The summary is plain
    // text to every daemon; the body is markup where the daemon says so, and there a location
    // name must not turn into a link or an image.
    const std::string title = cap_characters(note.title, kMaxTitleChars);
    std::string body = cap_characters(note.body, kMaxBodyChars);
    if (body_markup) body = escape_markup(body);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
    if (state.icon_pixels) {
      g_variant_builder_add(&hints, "{sv}", "image-data", state.icon_pixels.get());
    }
    const char* icon_name = state.icon_pixels ? "" : app_id.c_str();
    GVariant* params =
        g_variant_new("(susss@asa{sv}i)", app_id.c_str(), 0u, icon_name, title.c_str(),
                      body.c_str(), g_variant_new_strv(nullptr, 0), &hints, -1);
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

Notifier::Notifier(std::string app_id, std::filesystem::path executable)
    : backend_(std::make_unique<FreedesktopNotifications>(std::move(app_id), executable)) {}

}  // namespace sv::notify
