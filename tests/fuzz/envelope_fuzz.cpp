// Fuzz target: whatever text a page sends, the bridge answers with a reply or a failure text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/args.h"
#include "bridge/channels.h"
#include "bridge/dispatcher.h"
#include "bridge/wire.h"

namespace {

using namespace sv::bridge;

class NullSink : public ChannelSink {
 public:
  void post(ChannelId, std::uint64_t, std::optional<Json>) override {}
};

// Decodes arguments the way the shell's operations do, touching every reader.
void decode_everything(const Caller& caller, const Json& args, Respond respond) {
  (void)string_arg(args, "tooltip");
  (void)bool_arg(args, "value");
  (void)int_arg(args, "code");
  (void)rid_arg(args);
  (void)optional_string_arg(args, "url");
  (void)optional_int_arg(args, "maxRedirections");
  if (auto config = object_arg(args, "clientConfig"); config.ok()) {
    (void)string_arg(**config, "method");
    (void)string_arg(**config, "url");
  }
  (void)open_channel(args, "onEvent", caller.channels);
  if (auto rid = rid_arg(args); rid.ok()) (void)caller.resources->close(*rid);
  respond(Payload(args));
}

const Dispatcher& dispatcher() {
  static const Dispatcher instance = [] {
    Dispatcher d(Permissions("main", "starvane://localhost", "starvane.example"));
    for (const char* name : {"set_tray_status", "plugin:window|set_size", "plugin:http|fetch",
                             "plugin:updater|download_and_install", "plugin:resources|close"}) {
      d.add(name, decode_everything);
    }
    d.add_refused("plugin:window|maximize");
    return d;
  }();
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  // A call text is the envelope and perhaps a body part; both are read whoever sent them.
  auto parts = wire::split_call(message);
  if (parts.body) (void)wire::read_body_part(*parts.body);
  const std::string_view text = parts.envelope;
  // The caller check reads the head of any text a page posts, trusted or not.
  if (auto head = wire::read_call_head(text); head.ok()) {
    (void)dispatcher().refuse_untrusted(head->command);
  }
  auto envelope = wire::parse_envelope(text);
  if (!envelope.ok()) return 0;
  Caller caller{"main", "starvane://localhost", std::make_shared<ResourceTable>(),
                std::make_shared<NullSink>()};
  bool answered = false;
  dispatcher().dispatch(*envelope, caller, [&](Reply reply) {
    answered = true;
    if (reply.ok()) {
      if (const auto* json = std::get_if<Json>(&*reply)) {
        (void)wire::json_reply(*json);
      }
    }
  });
  if (!answered) __builtin_trap();
  return 0;
}
