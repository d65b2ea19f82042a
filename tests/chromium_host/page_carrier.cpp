#include "page_carrier.h"

#include "bridge/wire.h"

namespace sv::chromium_host {
namespace {

// What the shim sends: "s" + a posted string, "j" + the JSON of anything else posted.
// What it receives: "m" + a message's text, "s" + the number of a script to run.
constexpr char kPostedText = 's';
constexpr char kMessage = 'm';
constexpr char kScript = 's';

// A page that posts something other than text sends no call; the endpoint answers it as
// malformed, as the Windows shell hands it on.
constexpr std::string_view kNotText = "\x01";

void send(SoupWebsocketConnection* socket, char kind, std::string_view text) {
  if (soup_websocket_connection_get_state(socket) != SOUP_WEBSOCKET_STATE_OPEN) return;
  std::string frame(1, kind);
  frame += text;
  soup_websocket_connection_send_text(socket, frame.c_str());
}

}  // namespace

PageCarrier::PageCarrier(std::shared_ptr<bridge::Endpoint> endpoint)
    : endpoint_(std::move(endpoint)) {}

PageCarrier::~PageCarrier() {
  if (socket_ && message_handler_) g_signal_handler_disconnect(socket_.get(), message_handler_);
}

void PageCarrier::attach(SoupWebsocketConnection* socket) {
  if (socket_ && message_handler_) g_signal_handler_disconnect(socket_.get(), message_handler_);
  socket_ = platform::share(socket);
  // The largest envelope the endpoint reads, with room for its own refusal of a larger one.
  soup_websocket_connection_set_max_incoming_payload_size(socket,
                                                          4 * bridge::wire::kMaxEnvelopeBytes);
  const char* origin = soup_websocket_connection_get_origin(socket);
  page_uri_ = origin ? std::string(origin) + "/" : "null";
  scripts_.clear();
  endpoint_->page_changed();
  message_handler_ = g_signal_connect(
      socket, "message",
      G_CALLBACK(+[](SoupWebsocketConnection* from, gint type, GBytes* message, gpointer self) {
        if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
        static_cast<PageCarrier*>(self)->receive(from, std::string_view(data, size));
      }),
      this);
}

void PageCarrier::receive(SoupWebsocketConnection* socket, std::string_view frame) {
  if (frame.empty()) return;
  const std::string_view text = frame[0] == kPostedText ? frame.substr(1) : kNotText;
  std::weak_ptr<PageCarrier> weak = weak_from_this();
  auto asked = platform::share(socket);
  endpoint_->receive(text, page_uri_,
                     [weak, asked = std::shared_ptr<SoupWebsocketConnection>(std::move(asked))](
                         bridge::PageReply reply) {
                       auto self = weak.lock();
                       // The document that asked is gone: its answer reaches nobody, as in the web
                       // view.
                       if (!self || self->socket_.get() != asked.get()) return;
                       send(asked.get(), kMessage,
                            bridge::wire::framed_reply(reply.id, reply.text));
                     });
}

void PageCarrier::evaluate(const std::string& script) {
  if (!socket_) return;
  const std::uint64_t number = next_script_++;
  scripts_.emplace(number, script);
  send(socket_.get(), kScript, std::to_string(number));
}

std::optional<std::string> PageCarrier::take_script(std::uint64_t number) {
  auto node = scripts_.extract(number);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

}  // namespace sv::chromium_host
