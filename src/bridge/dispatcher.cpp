/*
 * Keeps a map from command name to handler, where an empty handler marks a command that is known
 * but refused. A call passes the lookup first, then the permission checks, and only then reaches
 * its handler.
 */
#include "bridge/dispatcher.h"

namespace sv::bridge {

// Needs just the name, so a caller can be turned away before its arguments are parsed.
Reply Dispatcher::refuse_untrusted(const std::string& command) const {
  if (command.empty()) return Fail(Errc::invalid_argument, "malformed call: missing command name");
  if (!handlers_.contains(command))
    return Fail(Errc::not_found, "Command " + command + " not found");
  return Fail(Errc::not_allowed, "Command " + command + " not allowed by ACL");
}

void Dispatcher::add(std::string command, Handler handler) {
  // A later registration replaces an earlier one, a refusal included.
  handlers_[std::move(command)] = std::move(handler);
}

// Does nothing when the name is already present, so a served command keeps its handler.
void Dispatcher::add_refused(std::string command) { handlers_.try_emplace(std::move(command)); }

std::vector<std::string> Dispatcher::served() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : handlers_) {
    if (handler) names.push_back(name);
  }
  return names;
}

std::vector<std::string> Dispatcher::refused() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : handlers_) {
    if (!handler) names.push_back(name);
  }
  return names;
}

void Dispatcher::dispatch(const Envelope& call, const Caller& caller, Respond respond) const {
  auto it = handlers_.find(call.command);
  if (it == handlers_.end()) {
    respond(Fail(Errc::not_found, "Command " + call.command + " not found"));
    return;
  }
  // The empty-handler test also guards the call below, since invoking an empty std::function
  // throws.
  if (!permissions_.trusts(caller) || !permissions_.grants(call.command) || !it->second) {
    respond(Fail(Errc::not_allowed, "Command " + call.command + " not allowed by ACL"));
    return;
  }
  it->second(caller, call.args, std::move(respond));
}

}  // namespace sv::bridge
