/*
 * Adds four commands to the dispatcher, each of which checks its arguments, calls an action or the
 * caller's resource table, and answers with a JSON null or an error. The actions are copied or
 * moved into the handlers, so whatever they capture must last as long as the dispatcher can call
 * them.
 */
#include "app/app_commands.h"

#include "bridge/args.h"

namespace sv::app {
namespace {

using bridge::Caller;
using bridge::Json;
using bridge::Respond;

bridge::Reply null_reply() { return bridge::Payload(Json(nullptr)); }

}  // namespace

void register_app_commands(bridge::Dispatcher& dispatcher, AppActions actions) {
  dispatcher.add("plugin:process|exit",
                 [exit = actions.exit](const Caller&, const Json& args, Respond respond) {
                   auto code = bridge::optional_int_arg(args, "code");
                   if (!code) return respond(code.error());
                   // Answer first: exit winds the program down, and the page should have its reply
                   // before that. A missing code counts as status 0.
                   respond(null_reply());
                   exit(static_cast<int>(code->value_or(0)), false);
                 });
  dispatcher.add("plugin:process|restart",
                 [exit = actions.exit](const Caller&, const Json&, Respond respond) {
                   respond(null_reply());
                   exit(0, true);
                 });
  dispatcher.add("plugin:resources|close",
                 [](const Caller& caller, const Json& args, Respond respond) {
                   auto rid = bridge::rid_arg(args);
                   if (!rid) return respond(rid.error());
                   // A false result, meaning no such id was closed, becomes an error to the page.
                   if (!caller.resources->close(*rid)) {
                     return respond(Fail("resource id " + std::to_string(*rid) + " is invalid"));
                   }
                   respond(null_reply());
                 });
  dispatcher.add("set_tray_status", [set_tray_status = std::move(actions.set_tray_status)](
                                        const Caller&, const Json& args, Respond respond) {
    auto tooltip = bridge::string_arg(args, "tooltip");
    if (!tooltip) return respond(tooltip.error());
    // No tray, or a refusal: still done.
    set_tray_status(*tooltip);
    respond(null_reply());
  });
}

}  // namespace sv::app
