#include "bridge/dispatcher.h"

namespace sv::bridge {

Result<Envelope> parse_envelope(std::string_view text) {
  if (text.size() > kMaxEnvelopeBytes)
    return Fail(Errc::invalid_argument, "malformed call: too large");
  bool too_deep = false;
  auto limit_depth = [&](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxEnvelopeDepth) too_deep = true;
    return !too_deep;
  };
  Json parsed = Json::parse(text, limit_depth, /*allow_exceptions=*/false);
  if (too_deep) return Fail(Errc::invalid_argument, "malformed call: arguments nested too deeply");
  if (parsed.is_discarded() || !parsed.is_object())
    return Fail(Errc::invalid_argument, "malformed call: not a JSON object");

  Envelope envelope;
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return Fail(Errc::invalid_argument, "malformed call: missing command name");
  }
  envelope.command = cmd->get<std::string>();
  auto args = parsed.find("args");
  if (args == parsed.end() || args->is_null()) {
    envelope.args = Json::object();
  } else if (args->is_object()) {
    envelope.args = std::move(*args);
  } else {
    return Fail(Errc::invalid_argument, "malformed call: arguments must be an object");
  }
  auto token = parsed.find("token");
  if (token != parsed.end() && token->is_string()) envelope.token = token->get<std::string>();
  return envelope;
}

void Dispatcher::add(std::string command, Handler handler) {
  handlers_[std::move(command)] = std::move(handler);
}

void Dispatcher::add_refused(std::string command) { handlers_.try_emplace(std::move(command)); }

void Dispatcher::dispatch(const Envelope& call, const Caller& caller, Respond respond) const {
  auto it = handlers_.find(call.command);
  if (it == handlers_.end()) {
    respond(Fail(Errc::not_found, "Command " + call.command + " not found"));
    return;
  }
  if (!permissions_.trusts(caller) || !permissions_.grants(call.command) || !it->second) {
    respond(Fail(Errc::not_allowed, "Command " + call.command + " not allowed by ACL"));
    return;
  }
  it->second(caller, call.args, std::move(respond));
}

}  // namespace sv::bridge
