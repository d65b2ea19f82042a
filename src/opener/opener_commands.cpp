#include "opener/opener_commands.h"

#include "bridge/args.h"

namespace sv::opener {

void register_opener_commands(bridge::Dispatcher& dispatcher,
                              std::shared_ptr<UrlLauncher> launcher) {
  dispatcher.add("plugin:opener|open_url",
                 [launcher, permissions = dispatcher.permissions()](
                     const bridge::Caller&, const bridge::Json& args, bridge::Respond respond) {
                   auto url = bridge::string_arg(args, "url");
                   if (!url) return respond(url.error());
                   auto with = bridge::optional_string_arg(args, "with");
                   if (!with) return respond(with.error());
                   if (!permissions.opener_allows(*url))
                     return respond(Fail("Not allowed to open url " + *url));
                   // Naming the program would let a page start any executable with an argument of
                   // its choice.
                   if (*with)
                     return respond(Fail("Not allowed to open url " + *url + " with " + **with));
                   launcher->launch(std::move(*url), [respond](Status launched) {
                     if (!launched) return respond(launched.error());
                     respond(bridge::Payload(bridge::Json()));
                   });
                 });

  // Pages never need to show a file of this machine; nothing here reveals one.
  dispatcher.add("plugin:opener|reveal_item_in_dir",
                 [](const bridge::Caller&, const bridge::Json& args, bridge::Respond respond) {
                   auto path = bridge::string_arg(args, "path");
                   if (!path) return respond(path.error());
                   respond(Fail("not supported"));
                 });
}

}  // namespace sv::opener
