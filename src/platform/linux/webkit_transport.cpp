#include "platform/linux/webkit_transport.h"

#include "platform/linux/byte_path.h"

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

GObjectPtr<JSCValue> text_value(JSCContext* context, const std::string& text) {
  GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
  return GObjectPtr<JSCValue>(jsc_value_new_string_from_bytes(context, bytes.get()));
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
        if (event == WEBKIT_LOAD_COMMITTED && transport->endpoint_) {
          transport->endpoint_->page_changed();
        }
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
}

void WebKitTransport::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void WebKitTransport::serve_byte_path(WebKitURISchemeRequest* request) {
  gtk::serve_byte_path(request, view_.get(), *endpoint_);
}

void WebKitTransport::on_message(JSCValue* value, WebKitScriptMessageReply* raw) {
  // The page's promise for this call, held until the operation answers; failures come back as
  // replies too ("e" + text), so the page reads every answer the same way.
  auto reply = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(raw),
                                                         ScriptReplyUnref{});
  auto context =
      std::shared_ptr<JSCContext>(share(jsc_value_get_context(value)).release(), GObjectUnref{});
  auto send = [reply, context](bridge::PageReply answer) {
    GObjectPtr<JSCValue> text = text_value(context.get(), answer.text);
    if (!text) {
      webkit_script_message_reply_return_error_message(reply.get(), "out of memory");
      return;
    }
    webkit_script_message_reply_return_value(reply.get(), text.get());
  };
  GCharPtr message(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  const char* uri = webkit_web_view_get_uri(view_.get());
  // Anything but text is no call; the endpoint answers it as malformed.
  endpoint_->receive(message ? std::string_view(message.get()) : std::string_view("\x01"),
                     uri ? uri : "", std::move(send));
}

}  // namespace sv::platform::gtk
