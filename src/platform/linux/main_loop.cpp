/*
 * Opens the display, runs and stops GTK's main loop, and turns termination signals into a callback
 * on that loop.
 */
#include "platform/main_loop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <iostream>
#include <memory>

#include "platform/linux/display_backend.h"
#include "platform/linux/painting_mode.h"

namespace sv::platform {

Status open_desktop(int& argc, char**& argv) {
  // Settled before gtk_init_check, since GDK picks its backend as it opens the display; the choice
  // is kept for the log line.
  const gtk::DisplayChoice choice = gtk::choose_display_backend();
  gtk::paint_on_cpu();
  if (!gtk_init_check(&argc, &argv)) return Fail("cannot open the display");
  std::cerr << "starvane-companion: " << gtk::describe_display(choice, gtk::opened_display())
            << "\n";
  return Ok();
}

void run_main_loop() { gtk_main(); }

void quit_main_loop() { gtk_main_quit(); }

void on_end_request(std::function<void()> request) {
  // Shared by the three sources, which live as long as the process.
  auto* handler = std::make_unique<std::function<void()>>(std::move(request)).release();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // GLib runs this callback from the main loop, not in signal context, so the request may
    // allocate or lock.
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          // Keeps the source, so a repeated signal calls the request again.
          return G_SOURCE_CONTINUE;
        },
        handler);
  }
}

}  // namespace sv::platform
