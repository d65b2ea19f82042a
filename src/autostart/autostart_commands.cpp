/*
 * Registers three bridge commands that query or change launch at login. Each handler only queues
 * its work on the pool; the worker thread then touches the entry and answers the page.
 */
#include "autostart/autostart_commands.h"

namespace sv::autostart {
namespace {

using bridge::Json;
using platform::LaunchAtLogin;

// Success carries no value, so the page receives JSON null.
bridge::Reply status_reply(const Status& status) {
  if (!status) return status.error();
  return bridge::Payload(Json(nullptr));
}

}  // namespace

void register_autostart_commands(bridge::Dispatcher& dispatcher,
                                 std::shared_ptr<const LaunchAtLogin> entry, WorkerPool& workers) {
  // Wraps an operation as a handler. The shared entry is copied into each job and so outlives the
  // caller's pointer, while the pool is held by reference and must outlive the handlers.
  auto on_worker = [entry, &workers](auto work) {
    return [entry, &workers, work](const bridge::Caller&, const Json&, bridge::Respond respond) {
      workers.post([entry, work, respond = std::move(respond)] { respond(work(*entry)); });
    };
  };
  dispatcher.add("plugin:autostart|is_enabled", on_worker([](const LaunchAtLogin& e) {
                   auto enabled = e.is_enabled();
                   if (!enabled) return bridge::Reply(enabled.error());
                   return bridge::Reply(bridge::Payload(Json(*enabled)));
                 }));
  dispatcher.add("plugin:autostart|enable",
                 on_worker([](const LaunchAtLogin& e) { return status_reply(e.enable()); }));
  dispatcher.add("plugin:autostart|disable",
                 on_worker([](const LaunchAtLogin& e) { return status_reply(e.disable()); }));
}

}  // namespace sv::autostart
