#include "platform/linux/webkit_transport.h"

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

// The page's promise for one call; holds the WebKit reply until the operation answers.
bridge::SendReply reply_to(WebKitScriptMessageReply* raw, JSCContext* context) {
  auto reply = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(raw),
                                                         ScriptReplyUnref{});
  auto owner = std::shared_ptr<JSCContext>(share(context).release(), GObjectUnref{});
  return [reply, owner](Result<std::string> answer) {
    if (!answer) {
      webkit_script_message_reply_return_error_message(reply.get(), answer.error().message.c_str());
      return;
    }
    GObjectPtr<JSCValue> value(jsc_value_new_string(owner.get(), answer->c_str()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
  };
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
  const char* uri = webkit_web_view_get_uri(view_.get());
  if (!jsc_value_is_string(value)) {
    endpoint_->receive(nullptr, uri ? uri : "", std::move(send));
    return;
  }
  GCharPtr text(jsc_value_to_string(value));
  std::string call(text.get());
  endpoint_->receive(&call, uri ? uri : "", std::move(send));
}

}  // namespace sv::platform::gtk
