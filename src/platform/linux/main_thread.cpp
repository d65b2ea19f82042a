#include "platform/main_thread.h"

#include <glib.h>

#include <memory>

namespace sv::platform {

void run_on_main(std::function<void()> task) {
  auto* boxed = std::make_unique<std::function<void()>>(std::move(task)).release();
  // An idle source at default priority keeps FIFO order between posts from one thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace sv::platform
