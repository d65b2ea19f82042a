#include "platform/linux/webkit_transport.h"

#include <gio/gunixfdlist.h>
#include <sodium.h>

#include <optional>
#include <string_view>

#include "platform/linux/bytes_file.h"
#include "platform/linux/page_pipe.h"

namespace sv::platform::gtk {
namespace {

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

// WebKit hands a reply's value to the page as a tree of plain values: a typed array or an
// ArrayBuffer would arrive as an object with one numbered member per byte. Bytes therefore take
// the page pipe, and the reply says "t" + ticket; without the pipe they travel as text, "b" +
// base64, which the page decodes natively. The same holds for a call's body.
std::string bytes_text(const bridge::Bytes& bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL) + 1,
                   '\0');
  text[0] = 'b';
  sodium_bin2base64(text.data() + 1, text.size() - 1, bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the encoder's terminating zero
  return text;
}

std::optional<bridge::Bytes> bytes_of(std::string_view text) {
  bridge::Bytes bytes(text.size() / 4 * 3 + 3);
  std::size_t size = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

GObjectPtr<JSCValue> text_value(JSCContext* context, const std::string& text) {
  GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
  return GObjectPtr<JSCValue>(jsc_value_new_string_from_bytes(context, bytes.get()));
}

GCharPtr string_of(JSCValue* value) {
  return GCharPtr(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
}

// No request the page makes carries more; a bigger body is refused before it is decoded.
constexpr std::size_t kMaxBodyBytes = 16u << 20;
constexpr std::size_t kMaxBodyText = (kMaxBodyBytes + 2) / 3 * 4;

Error body_too_big() {
  return Fail(Errc::invalid_argument,
              "request body exceeds " + std::to_string(kMaxBodyBytes >> 20) + " MiB");
}

// A body posted as text. Its length bounds the bytes before any decoding; the exact count after.
Result<std::optional<bridge::Bytes>> body_of_text(std::string_view text) {
  if (text.size() > kMaxBodyText) return body_too_big();
  auto bytes = bytes_of(text);
  if (bytes && bytes->size() > kMaxBodyBytes) return body_too_big();
  return bytes;
}

Result<std::optional<bridge::Bytes>> body_of_file(int fd) {
  auto size = bytes_file_size(fd);
  if (!size) return std::optional<bridge::Bytes>{};
  if (*size > kMaxBodyBytes) return body_too_big();
  bridge::Bytes bytes(*size);
  if (!read_bytes_file(fd, bytes)) return std::optional<bridge::Bytes>{};
  return std::optional<bridge::Bytes>{std::move(bytes)};
}

}  // namespace

Result<std::shared_ptr<WebKitTransport>> WebKitTransport::attach(
    WebKitUserContentManager* content, WebKitWebView* view,
    std::shared_ptr<bridge::Endpoint> endpoint) {
  auto script = endpoint->page_script();
  if (!script) return script.error();
  std::unique_ptr<WebKitUserScript, UserScriptUnref> user_script(
      webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, user_script.get());

  const std::string& handler = endpoint->settings().handler;
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, handler.c_str(), nullptr)) {
    return Fail("cannot register the bridge's message handler");
  }
  auto transport = std::make_shared<WebKitTransport>(Key{}, content, view, std::move(endpoint));
  auto* self = transport.get();
  std::string signal = "script-message-with-reply-received::" + handler;
  self->handler_ids_.push_back(
      g_signal_connect(content, signal.c_str(),
                       G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                         static_cast<WebKitTransport*>(self)->on_message(value, reply);
                         return TRUE;
                       }),
                       self));
  self->view_handler_ids_.push_back(g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* transport = static_cast<WebKitTransport*>(self);
        if (event != WEBKIT_LOAD_COMMITTED) return;
        transport->bodies_.clear();
        if (transport->endpoint_) transport->endpoint_->page_changed();
      }),
      self));
  self->view_handler_ids_.push_back(g_signal_connect(
      view, "user-message-received",
      G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) -> gboolean {
        return static_cast<WebKitTransport*>(self)->on_pipe_message(message);
      }),
      self));
  self->view_handler_ids_.push_back(g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
        auto* transport = static_cast<WebKitTransport*>(self);
        transport->pipe_ready_ = false;  // a new process says so again when its extension loads
        transport->bodies_.clear();
      }),
      self));
  self->endpoint_->connect(transport);
  return transport;
}

WebKitTransport::WebKitTransport(Key, WebKitUserContentManager* content, WebKitWebView* view,
                                 std::shared_ptr<bridge::Endpoint> endpoint)
    : content_(share(content)), view_(share(view)), endpoint_(std::move(endpoint)) {}

WebKitTransport::~WebKitTransport() { detach(); }

void WebKitTransport::detach() {
  // A destroyed widget has dropped its handlers already, though our reference keeps it alive.
  auto disconnect = [](gpointer instance, std::vector<gulong>& ids) {
    for (gulong id : ids) {
      if (g_signal_handler_is_connected(instance, id)) g_signal_handler_disconnect(instance, id);
    }
    ids.clear();
  };
  if (!handler_ids_.empty()) {
    disconnect(content_.get(), handler_ids_);
    webkit_user_content_manager_unregister_script_message_handler(
        content_.get(), endpoint_->settings().handler.c_str());
  }
  disconnect(view_.get(), view_handler_ids_);
  bodies_.clear();
}

void WebKitTransport::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

gboolean WebKitTransport::on_pipe_message(WebKitUserMessage* message) {
  std::string_view name = webkit_user_message_get_name(message);
  if (name == pipe::kReady) {
    pipe_ready_ = true;
    return TRUE;
  }
  if (name != pipe::kBody) return FALSE;
  auto file = ticketed_file(webkit_user_message_get_parameters(message),
                            webkit_user_message_get_fd_list(message));
  if (!file) return TRUE;
  // Each body is claimed by the call right behind it; the bound only stops a page that never
  // calls from holding files open.
  if (bodies_.size() >= kMaxHeldBodies) bodies_.erase(bodies_.begin());
  bodies_.insert_or_assign(file->ticket, std::move(file->fd));
  return TRUE;
}

std::optional<std::uint64_t> WebKitTransport::send_bytes(const bridge::Bytes& bytes) {
  // A few kilobytes cost less as text than as a file and a second message.
  if (!pipe_ready_ || bytes.size() < kPipeMinBytes) return std::nullopt;
  auto file = write_bytes_file(bytes);
  if (!file) return std::nullopt;
  int raw = file->release();  // the list owns it from here
  GObjectPtr<GUnixFDList> files(g_unix_fd_list_new_from_array(&raw, 1));
  std::uint64_t ticket = next_ticket_++;
  // Sent ahead of the reply that names the ticket, on the same connection, so it arrives first.
  webkit_web_view_send_message_to_page(
      view_.get(),
      webkit_user_message_new_with_fd_list(pipe::kBytes, g_variant_new("(t)", ticket), files.get()),
      nullptr, nullptr, nullptr);
  return ticket;
}

// The page's promise for one call; holds the WebKit reply until the operation answers.
bridge::SendReply WebKitTransport::reply_to(WebKitScriptMessageReply* raw, JSCContext* context) {
  auto reply = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(raw),
                                                         ScriptReplyUnref{});
  auto owner = std::shared_ptr<JSCContext>(share(context).release(), GObjectUnref{});
  std::weak_ptr<WebKitTransport> transport = weak_from_this();
  return [reply, owner, transport](Result<bridge::WireReply> answer) {
    if (!answer) {
      webkit_script_message_reply_return_error_message(reply.get(), answer.error().message.c_str());
      return;
    }
    std::string text;
    if (auto* value = std::get_if<std::string>(&*answer)) {
      text = std::move(*value);
    } else {
      const auto& bytes = std::get<bridge::Bytes>(*answer);
      auto self = transport.lock();
      auto ticket = self ? self->send_bytes(bytes) : std::nullopt;
      text = ticket ? "t" + std::to_string(*ticket) : bytes_text(bytes);
    }
    GObjectPtr<JSCValue> value = text_value(owner.get(), text);
    if (!value) {
      webkit_script_message_reply_return_error_message(reply.get(), "out of memory");
      return;
    }
    webkit_script_message_reply_return_value(reply.get(), value.get());
  };
}

// A call is its JSON text, or [text, body] when it carries a body: the ticket of a body sent
// down the pipe, or the body as base64.
Result<bridge::Call> WebKitTransport::read_call(JSCValue* value) {
  bridge::Call call;
  if (!jsc_value_is_array(value)) {
    if (GCharPtr text = string_of(value)) call.text.emplace(text.get());
    return call;
  }
  GObjectPtr<JSCValue> first(jsc_value_object_get_property_at_index(value, 0));
  GObjectPtr<JSCValue> second(jsc_value_object_get_property_at_index(value, 1));
  GCharPtr text = string_of(first.get());
  if (!text) return call;
  Result<std::optional<bridge::Bytes>> body = std::optional<bridge::Bytes>{};
  if (jsc_value_is_number(second.get())) {
    double ticket = jsc_value_to_double(second.get());
    auto held = ticket >= 1 ? bodies_.extract(static_cast<std::uint64_t>(ticket))
                            : decltype(bodies_)::node_type{};
    if (!held.empty()) body = body_of_file(held.mapped().get());
  } else if (GCharPtr encoded = string_of(second.get())) {
    body = body_of_text(encoded.get());
  }
  if (!body) return body.error();
  if (!*body) return call;  // a body that cannot be read makes the whole call malformed
  call.text.emplace(text.get());
  call.body = std::move(**body);
  return call;
}

void WebKitTransport::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto send = reply_to(reply, jsc_value_get_context(value));
  auto call = read_call(value);
  if (!call) return send(call.error());
  const char* uri = webkit_web_view_get_uri(view_.get());
  endpoint_->receive(std::move(*call), uri ? uri : "", std::move(send));
}

}  // namespace sv::platform::gtk
