#include <string>

#include "app/application.h"
#include "app/config.h"
#include "platform/fatal.h"
#include "platform/main_loop.h"
#include "platform/memory.h"
#include "platform/process.h"

namespace {

// Start-up failures end the process with a one-line reason and status 101.
int fatal(const std::string& reason) {
  sv::platform::report_fatal(reason);
  return 101;
}

}  // namespace

int main(int argc, char** argv) {
  sv::platform::keep_heap_small();
  auto config = sv::app::build_config();
  if (!config) return fatal(config.error().message);
  if (!config->automation) sv::platform::forbid_core_dumps();
  // Before the toolkit takes its own options out of argv: a restart repeats the launch as it was.
  auto launch = sv::platform::current_launch(argc, argv);
  if (!launch) return fatal(launch.error().message);
  if (auto desktop = sv::platform::open_desktop(argc, argv); !desktop) {
    return fatal(desktop.error().message);
  }

  sv::app::Application app(std::move(*config), std::move(*launch));
  if (auto started = app.start(); !started) return fatal(started.error().message);
  sv::platform::run_main_loop();
  return app.exit_status();
}
