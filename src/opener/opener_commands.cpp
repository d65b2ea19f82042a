#include "opener/opener_commands.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "bridge/args.h"

namespace sv::opener {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// A mail link may only prefill a message: headers such as `attach`, `cc` or `bcc` would let a
// page have the mail program attach a local file or copy someone in. Names are compared as
// written; an encoded name is dropped, never decoded.
std::string mail_link_without_extras(std::string_view url) {
  constexpr std::string_view kScheme = "mailto:";
  if (!url.starts_with(kScheme)) return std::string(url);
  url = url.substr(0, url.find('#'));
  const auto query_at = url.find('?');
  std::string kept(url.substr(0, query_at));
  if (query_at == std::string_view::npos) return kept;
  bool subject = false, body = false;
  char separator = '?';
  for (std::string_view rest = url.substr(query_at + 1);;) {
    const auto end = rest.find('&');
    const std::string_view field = rest.substr(0, end);
    const std::string_view name = field.substr(0, field.find('='));
    bool* seen = same_name(name, "subject") ? &subject : same_name(name, "body") ? &body : nullptr;
    if (seen && !*seen) {
      *seen = true;
      kept.append(1, separator).append(field);
      separator = '&';
    }
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
  }
  return kept;
}

}  // namespace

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
                   launcher->launch(mail_link_without_extras(*url), [respond](Status launched) {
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
