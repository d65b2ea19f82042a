#include "platform/memory.h"

#include <glib.h>
#include <malloc.h>

#include "platform/main_thread.h"

namespace sv::platform {
namespace {

constexpr guint kQuietSeconds = 10;
guint g_pending_trim = 0;  // main thread only

}  // namespace

// glibc gives a thread that allocates while another does an arena of its own, and trimming does
// not shrink those: the transfer thread's arena would keep the megabytes of every large body for
// good. The process has few threads that allocate, so one shared arena costs next to nothing.
void keep_heap_small() { mallopt(M_ARENA_MAX, 1); }

// After one large block is freed glibc serves the next ones from the heap rather than their own
// mappings, and keeps the freed space until it is trimmed.
void return_free_memory_soon() {
  run_on_main([] {
    if (g_pending_trim) g_source_remove(g_pending_trim);
    g_pending_trim = g_timeout_add_seconds(
        kQuietSeconds,
        [](gpointer) -> gboolean {
          g_pending_trim = 0;
          malloc_trim(0);
          return G_SOURCE_REMOVE;
        },
        nullptr);
  });
}

}  // namespace sv::platform
