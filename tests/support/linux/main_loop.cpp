/*
 * Pumps GLib's default context without blocking, sleeping a millisecond whenever it is idle, so
 * the five-second deadline is checked even if nothing arrives.
 */
#include "support/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace sv::test {

void run_main_loop_until(const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  EXPECT_TRUE(done()) << "nothing arrived on the main loop";
}

}  // namespace sv::test
