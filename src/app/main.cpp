#include <gtk/gtk.h>

#include <iostream>

#include "app/application.h"
#include "app/config.h"
#include "platform/linux/placement_linux.h"

namespace {

// Start-up failures end the process with a one-line reason and status 101.
int fatal(const std::string& reason) {
  std::cerr << "starvane-companion: " << reason << "\n";
  return 101;
}

}  // namespace

int main(int argc, char** argv) {
  auto config = sv::app::build_config_on_own_thread();
  if (!config) return fatal(config.error().message);
  sv::platform::prefer_x11_backend();
  if (!gtk_init_check(&argc, &argv)) return fatal("cannot open the display");

  sv::app::Application app(std::move(*config));
  if (auto started = app.start(); !started) return fatal(started.error().message);
  gtk_main();
  return app.exit_status();
}
