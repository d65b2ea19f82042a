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

namespace {

// Reads top-level members until it meets a container; whatever follows stays unread.
class HeadReader : public nlohmann::json_sax<Json> {
 public:
  CallHead head;
  bool object = false;
  bool broken = false;  // the text ended or went wrong before reading stopped

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (!object) return false;
    if (key_ == "cmd") head.command = value;
    if (key_ == "token") head.token = value;
    return true;
  }
  bool start_object(std::size_t) override {
    if (object) return false;
    object = true;
    return true;
  }
  bool key(string_t& name) override {
    key_ = name;
    return true;
  }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    broken = true;
    return false;
  }

 private:
  bool scalar() const { return object; }
  std::string key_;
};

}  // namespace

Result<CallHead> read_call_head(std::string_view text) {
  if (text.size() > kMaxEnvelopeBytes)
    return Fail(Errc::invalid_argument, "malformed call: too large");
  HeadReader reader;
  Json::sax_parse(text, &reader, Json::input_format_t::json, /*strict=*/false);
  if (!reader.object || reader.broken)
    return Fail(Errc::invalid_argument, "malformed call: not a JSON object");
  return std::move(reader.head);
}

Reply Dispatcher::refuse_untrusted(const std::string& command) const {
  if (command.empty()) return Fail(Errc::invalid_argument, "malformed call: missing command name");
  if (!handlers_.contains(command))
    return Fail(Errc::not_found, "Command " + command + " not found");
  return Fail(Errc::not_allowed, "Command " + command + " not allowed by ACL");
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
