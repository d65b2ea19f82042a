#include "autostart/autostart_commands.h"

namespace sv::autostart {
namespace {

using bridge::Json;

bridge::Reply status_reply(const Status& status) {
  if (!status) return status.error();
  return bridge::Payload(Json(nullptr));
}

}  // namespace

void register_autostart_commands(bridge::Dispatcher& dispatcher,
                                 std::shared_ptr<const AutostartEntry> entry, WorkerPool& workers) {
  auto on_worker = [entry, &workers](auto work) {
    return [entry, &workers, work](const bridge::Caller&, const Json&, bridge::Respond respond) {
      workers.post([entry, work, respond = std::move(respond)] { respond(work(*entry)); });
    };
  };
  dispatcher.add("plugin:autostart|is_enabled", on_worker([](const AutostartEntry& e) {
                   return bridge::Reply(bridge::Payload(Json(e.is_enabled())));
                 }));
  dispatcher.add("plugin:autostart|enable",
                 on_worker([](const AutostartEntry& e) { return status_reply(e.enable()); }));
  dispatcher.add("plugin:autostart|disable",
                 on_worker([](const AutostartEntry& e) { return status_reply(e.disable()); }));
}

}  // namespace sv::autostart
