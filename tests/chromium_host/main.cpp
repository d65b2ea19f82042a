// chromium-host [--port N] --page-script FILE
// Serves the view on http://starvane.localhost:<port> for a Chromium that a test drives. Writes
// the document-start page script to FILE (owner-only: it holds the call token), then prints
// "listening <origin>". Every request that reaches a stand-in prints "record <json>". Ends on
// SIGTERM or SIGINT.
#include <glib-unix.h>
#include <glib.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "app/config.h"
#include "common/private_file.h"
#include "host.h"

namespace {

int usage(const std::string& why) {
  std::cerr << "chromium-host: " << why << "\nusage: chromium-host [--port N] --page-script FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string script_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return usage("missing value for " + std::string(option));
    const std::string_view value = argv[++i];
    if (option == "--port") {
      auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (failed != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
        return usage("not a port: " + std::string(value));
      }
    } else if (option == "--page-script") {
      script_file = value;
    } else {
      return usage("unknown option " + std::string(option));
    }
  }
  if (script_file.empty()) return usage("--page-script is required");

  auto config = sv::app::build_config();
  if (!config) return usage(config.error().message);
  // What the Windows shell's page meets: WebView2's private origin and its notice permission.
  config->notification_permission = "denied";

  auto server = sv::chromium_host::OriginServer::listen(config->scheme, port);
  if (!server) return usage(server.error().message);
  config->local_origin = (*server)->origin();
  auto host = sv::chromium_host::Host::start(*config, std::move(*server));
  if (!host) return usage(host.error().message);

  auto script = (*host)->page_script();
  if (!script) return usage(script.error().message);
  if (auto written = sv::replace_private_file(script_file, *script); !written) {
    return usage(written.error().message);
  }

  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                &g_main_loop_unref);
  for (int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_CONTINUE;
        },
        loop.get());
  }
  std::cout << "listening " << (*host)->origin() << std::endl;
  g_main_loop_run(loop.get());
  return 0;
}
