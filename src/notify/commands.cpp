/*
 * Answers the page's notification calls by adding one handler per operation name to the
 * dispatcher. Only the handler for "notify" reaches the Notifier: it checks its arguments one
 * after another, hands over title and body and answers null. The two permission calls give fixed
 * answers, and the names in the table are registered just to fail with one shared message.
 */
#include "notify/commands.h"

#include <array>
#include <string_view>

#include "bridge/args.h"

namespace sv::notify {
namespace {

using bridge::Json;
using bridge::Payload;

constexpr std::string_view kPrefix = "plugin:notification|";

// Granted to pages but meaningless here: channels, scheduling and action types are mobile
// notions, and desktop notifications cannot be listed back.
constexpr auto kUnsupported = std::to_array<std::string_view>({
    "register_action_types",
    "register_listener",
    "cancel",
    "get_pending",
    "remove_active",
    "get_active",
    "check_permissions",
    "show",
    "batch",
    "list_channels",
    "delete_channel",
    "create_channel",
    "permission_state",
});

// "notify" becomes "plugin:notification|notify", the name the handler is added under.
std::string command(std::string_view operation) {
  return std::string(kPrefix) + std::string(operation);
}

}  // namespace

void register_notification_commands(bridge::Dispatcher& dispatcher,
                                    std::shared_ptr<Notifier> notifier) {
  // This desktop never asks the user, so permission is simply there.
  dispatcher.add(command("is_permission_granted"),
                 [](const bridge::Caller&, const Json&, bridge::Respond respond) {
                   respond(Payload{Json(true)});
                 });
  dispatcher.add(command("request_permission"),
                 [](const bridge::Caller&, const Json&, bridge::Respond respond) {
                   respond(Payload{Json("granted")});
                 });
  dispatcher.add(command("notify"),
                 [notifier = std::move(notifier)](const bridge::Caller&, const Json& args,
                                                  bridge::Respond respond) {
                   // Every failed check returns as it answers, so a call gets one response and bad
                   // arguments show nothing.
                   auto options = bridge::object_arg(args, "options");
                   if (!options) return respond(options.error());
                   auto title = bridge::string_arg(**options, "title");
                   if (!title) return respond(title.error());
                   auto body = bridge::optional_string_arg(**options, "body");
                   if (!body) return respond(body.error());
                   // A missing body is shown as an empty one. The null answer below means only
                   // that the note was handed over: backends drop failures quietly, so none can be
                   // reported here.
                   notifier->show(std::move(*title), body->value_or(""));
                   respond(Payload{Json(nullptr)});
                 });
  for (std::string_view operation : kUnsupported) {
    dispatcher.add(command(operation),
                   [](const bridge::Caller&, const Json&, bridge::Respond respond) {
                     respond(Fail("not supported on this desktop"));
                   });
  }
}

}  // namespace sv::notify
