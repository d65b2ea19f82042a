#include "platform/linux/webkit_transport.h"

#include <sodium.h>

#include <optional>
#include <string_view>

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
// ArrayBuffer would arrive as an object with one numbered member per byte. Bytes therefore travel
// as text, "b" + base64, which the page decodes natively; the same holds for a call's body.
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

// The page's promise for one call; holds the WebKit reply until the operation answers.
bridge::SendReply reply_to(WebKitScriptMessageReply* raw, JSCContext* context) {
  auto reply = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(raw),
                                                         ScriptReplyUnref{});
  auto owner = std::shared_ptr<JSCContext>(share(context).release(), GObjectUnref{});
  return [reply, owner](Result<bridge::WireReply> answer) {
    if (!answer) {
      webkit_script_message_reply_return_error_message(reply.get(), answer.error().message.c_str());
      return;
    }
    const auto* text = std::get_if<std::string>(&*answer);
    GObjectPtr<JSCValue> value =
        text_value(owner.get(), text ? *text : bytes_text(std::get<bridge::Bytes>(*answer)));
    if (!value) {
      webkit_script_message_reply_return_error_message(reply.get(), "out of memory");
      return;
    }
    webkit_script_message_reply_return_value(reply.get(), value.get());
  };
}

GCharPtr string_of(JSCValue* value) {
  return GCharPtr(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
}

// No request the page makes carries more; a bigger body is refused before it is decoded.
constexpr std::size_t kMaxBodyBytes = 16u << 20;
constexpr std::size_t kMaxBodyText = (kMaxBodyBytes + 2) / 3 * 4;

// A call is its JSON text, or [text, base64 body] when it carries a body.
Result<bridge::Call> read_call(JSCValue* value) {
  bridge::Call call;
  if (!jsc_value_is_array(value)) {
    if (GCharPtr text = string_of(value)) call.text.emplace(text.get());
    return call;
  }
  GObjectPtr<JSCValue> first(jsc_value_object_get_property_at_index(value, 0));
  GObjectPtr<JSCValue> second(jsc_value_object_get_property_at_index(value, 1));
  GCharPtr text = string_of(first.get());
  GCharPtr body = string_of(second.get());
  if (!text || !body) return call;
  std::string_view body_text = body.get();
  auto too_big = [] {
    return Fail(Errc::invalid_argument,
                "request body exceeds " + std::to_string(kMaxBodyBytes >> 20) + " MiB");
  };
  // The length of the text bounds the bytes before any decoding; the exact count comes after.
  if (body_text.size() > kMaxBodyText) return too_big();
  auto bytes = bytes_of(body_text);
  if (!bytes) return call;
  if (bytes->size() > kMaxBodyBytes) return too_big();
  call.text.emplace(text.get());
  call.body = std::move(*bytes);
  return call;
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
  std::string signal = "script-message-with-reply-received::" + handler;
  transport->message_handler_id_ =
      g_signal_connect(content, signal.c_str(),
                       G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                         static_cast<WebKitTransport*>(self)->on_message(value, reply);
                         return TRUE;
                       }),
                       transport.get());
  transport->load_handler_id_ = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* transport = static_cast<WebKitTransport*>(self);
        if (event == WEBKIT_LOAD_COMMITTED && transport->endpoint_) {
          transport->endpoint_->page_changed();
        }
      }),
      transport.get());
  transport->endpoint_->connect(transport);
  return transport;
}

WebKitTransport::WebKitTransport(Key, WebKitUserContentManager* content, WebKitWebView* view,
                                 std::shared_ptr<bridge::Endpoint> endpoint)
    : content_(share(content)), view_(share(view)), endpoint_(std::move(endpoint)) {}

WebKitTransport::~WebKitTransport() { detach(); }

void WebKitTransport::detach() {
  if (message_handler_id_) {
    g_signal_handler_disconnect(content_.get(), message_handler_id_);
    webkit_user_content_manager_unregister_script_message_handler(
        content_.get(), endpoint_->settings().handler.c_str());
    message_handler_id_ = 0;
  }
  if (load_handler_id_) {
    g_signal_handler_disconnect(view_.get(), load_handler_id_);
    load_handler_id_ = 0;
  }
}

void WebKitTransport::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void WebKitTransport::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto send = reply_to(reply, jsc_value_get_context(value));
  auto call = read_call(value);
  if (!call) return send(call.error());
  const char* uri = webkit_web_view_get_uri(view_.get());
  endpoint_->receive(std::move(*call), uri ? uri : "", std::move(send));
}

}  // namespace sv::platform::gtk
