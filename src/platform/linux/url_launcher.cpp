/*
 * Opens a URL in the desktop's default application through GIO and hands the outcome to the
 * caller's callback on the main loop.
 */
#include "opener/url_launcher.h"

#include <gio/gio.h>

#include <memory>

#include "platform/linux/gobject_ptr.h"
#include "platform/main_thread.h"

namespace sv::opener {
namespace {

using Done = std::function<void(Status)>;

class GioLauncher final : public UrlLauncher {
 public:
  void launch(std::string url, Done done) override {
    // The asynchronous launch reports back on the main loop, so it is started there too.
    platform::run_on_main([url = std::move(url), done = std::move(done)]() mutable {
      // GIO carries a single raw pointer to its C callback, so the std::function moves to the
      // heap; finished() takes it back.
      auto boxed = std::make_unique<Done>(std::move(done));
      g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, &GioLauncher::finished,
                                              boxed.release());
    });
  }

 private:
  static void finished(GObject*, GAsyncResult* result, gpointer data) {
    // Owned again before anything else, so the callback is freed whichever way the launch went. It
    // runs once per launch.
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    GError* raw = nullptr;
    gboolean launched = g_app_info_launch_default_for_uri_finish(result, &raw);
    platform::GErrorPtr error(raw);
    if (launched) {
      (*done)(Ok());
    } else {
      (*done)(Fail(error ? error->message : "no application can open this url"));
    }
  }
};

}  // namespace

std::shared_ptr<UrlLauncher> make_desktop_launcher() { return std::make_shared<GioLauncher>(); }

}  // namespace sv::opener
