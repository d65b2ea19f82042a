/*
 * Connects a WebKitGTK view to the dispatcher. `attach` injects the page script and registers the
 * message handler; `bind_view` then supplies the view, without which a caller's origin is "null"
 * and channel messages are dropped. A call arrives in `on_message`, is parsed, given a caller and
 * dispatched; its answer may come from another thread and is carried to the main thread, where
 * `PendingReply` settles the page's promise. Channel messages take a separate way, as script
 * evaluated in the page.
 */
#include "bridge/webkit_bridge_linux.h"

#include <sodium.h>

#include <atomic>

#include "bridge/page_script.h"
#include "platform/gobject_ptr.h"
#include "platform/main_thread.h"

namespace sv::bridge {
namespace {

using platform::GObjectPtr;

// The page's promise for one call. Holds the WebKit reply until the operation answers.
class PendingReply {
 public:
  // The signal only lends both objects, so references of our own are taken to keep them alive for
  // an answer that comes after the handler has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(static_cast<JSCContext*>(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread only.
  void send(const Reply& reply) {
    // An error rejects the page's promise with its message; a payload resolves it with one string,
    // whose first letter tells JSON from bytes.
    if (!reply.ok()) {
      webkit_script_message_reply_return_error_message(reply_, reply.error().message.c_str());
      return;
    }
    std::string text = std::visit([](const auto& payload) { return encode(payload); }, *reply);
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_, text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  // Invalid UTF-8 is replaced, since the default handler would throw in the middle of a reply. An
  // object {"a":1} is sent as j{"a":1}.
  static std::string encode(const Json& value) {
    return "j" + value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  static std::string encode(const Bytes& bytes) {
    // The encoded length already counts a terminating zero; the extra one is for the leading "b".
    // Three bytes need 5 + 1 = 6 characters, and 5 remain once the zero is dropped. Empty input
    // leaves just "b".
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL) + 1,
                     '\0');
    text[0] = 'b';
    sodium_bin2base64(text.data() + 1, text.size() - 1, bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // the encoder's terminating zero
    return text;
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The flag is shared because copies of a `std::function` would otherwise each hold their own. The
// atomic exchange lets one invocation through even when two threads answer together; later ones
// are dropped.
Respond respond_on_main(std::shared_ptr<PendingReply> pending) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [pending = std::move(pending), answered](Reply reply) {
    if (answered->exchange(true)) return;
    platform::run_on_main([pending, reply = std::move(reply)]() mutable { pending->send(reply); });
  };
}

}  // namespace

// Pushes channel messages into the page; the page reorders them by index if needed.
class WebKitBridge::ViewChannels : public ChannelSink {
 public:
  void bind(WebKitWebView* view) {
    view_ = std::shared_ptr<WebKitWebView>(static_cast<WebKitWebView*>(g_object_ref(view)),
                                           [](WebKitWebView* v) { g_object_unref(v); });
  }

  // No message means the end marker: channel 7 at index 3 gives `__deliver(7, 3, null, true)`,
  // while the message 5 gives `__deliver(7, 3, 5, false)`. The test of `window.__starvane` makes
  // the script do nothing in a page without the bridge.
  void post(ChannelId id, std::uint64_t index, std::optional<Json> message) override {
    if (!view_) return;
    std::string script =
        "window.__starvane && window.__starvane.__deliver(" + std::to_string(id) + ", " +
        std::to_string(index) + ", " +
        (message ? message->dump(-1, ' ', false, Json::error_handler_t::replace) + ", false)"
                 : std::string("null, true)"));
    // The closure holds its own share of the view, so the view outlives this sink if need be until
    // the script has been run.
    platform::run_on_main([view = view_, script = std::move(script)] {
      webkit_web_view_evaluate_javascript(view.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    });
  }

 private:
  std::shared_ptr<WebKitWebView> view_;
};

Result<std::unique_ptr<WebKitBridge>> WebKitBridge::attach(WebKitUserContentManager* content,
                                                           const Dispatcher& dispatcher,
                                                           Settings settings) {
  // Comes before the script, which has to carry the token drawn by the constructor.
  auto bridge = std::make_unique<WebKitBridge>(Token{}, content, dispatcher, std::move(settings));
  auto script = compose_page_script(assets::page_scripts(),
                                    {bridge->settings_.handler, bridge->settings_.local_origin,
                                     bridge->token_, bridge->settings_.label});
  if (!script) return script.error();
  // Subframes are not given the script, and the top frame runs it before the page's own scripts.
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> user_script(
      webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      webkit_user_script_unref);
  webkit_user_content_manager_add_script(content, user_script.get());

  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, bridge->settings_.handler.c_str(), nullptr)) {
    return Fail("cannot register the bridge's message handler");
  }
  // The detail after "::" limits the signal to messages posted to this handler's name.
  std::string signal = "script-message-with-reply-received::" + bridge->settings_.handler;
  // The bridge is passed as a raw pointer: its address stays the same when the `unique_ptr` is
  // returned, and the destructor disconnects the handler. Returning TRUE tells WebKit that the
  // reply is taken care of, also when it is sent later.
  bridge->message_handler_id_ =
      g_signal_connect(content, signal.c_str(),
                       G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                         static_cast<WebKitBridge*>(self)->on_message(value, reply);
                         return TRUE;
                       }),
                       bridge.get());
  return bridge;
}

WebKitBridge::WebKitBridge(Token, WebKitUserContentManager* content, const Dispatcher& dispatcher,
                           Settings settings)
    : content_(platform::share(content)),
      dispatcher_(dispatcher),
      settings_(std::move(settings)),
      token_(random_token()),
      channels_(std::make_shared<ViewChannels>()) {}

// The signals go first, so none can reach a bridge that is being torn down. An id of zero means
// the handler was never connected.
WebKitBridge::~WebKitBridge() {
  if (message_handler_id_) g_signal_handler_disconnect(content_.get(), message_handler_id_);
  if (load_handler_id_ && view_) g_signal_handler_disconnect(view_.get(), load_handler_id_);
  webkit_user_content_manager_unregister_script_message_handler(content_.get(),
                                                                settings_.handler.c_str());
  resources_->clear();
}

void WebKitBridge::bind_view(WebKitWebView* view) {
  view_ = platform::share(view);
  channels_->bind(view);
  // A new page starts with an empty resource table: whatever the old one held is released.
  load_handler_id_ = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        // Until the commit the old page is still the current one, so a load that fails earlier
        // does not cost it its resources.
        if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebKitBridge*>(self)->resources_->clear();
      }),
      this);
}

// The origin comes from the view's address, not from the message. Token sizes are compared first
// because `sodium_memcmp` reads `token_.size()` bytes from both sides, so a shorter token must not
// get that far. Pages of other origins need no token and keep their own origin.
std::string WebKitBridge::caller_origin(const std::string& token) const {
  std::string origin = origin_of(view_ ? webkit_web_view_get_uri(view_.get()) : nullptr);
  // The shell's origin is granted only with the token its own pages receive; anything else
  // claiming it is treated as an unknown page.
  if (origin == settings_.local_origin &&
      (token.size() != token_.size() ||
       sodium_memcmp(token.data(), token_.data(), token_.size()) != 0)) {
    return "null";
  }
  return origin;
}

void WebKitBridge::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Made before the first check, so that a malformed call also gets an answer and its promise does
  // not stay open.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Respond respond = respond_on_main(pending);
  if (!jsc_value_is_string(value)) {
    respond(Fail("malformed call: expected the call as JSON text"));
    return;
  }
  platform::GCharPtr text(jsc_value_to_string(value));
  auto envelope = parse_envelope(text.get());
  if (!envelope) {
    respond(envelope.error());
    return;
  }
  Caller caller{settings_.label, caller_origin(envelope->token), resources_, channels_};
  dispatcher_.dispatch(*envelope, caller, std::move(respond));
}

std::string origin_of(const char* uri) {
  if (!uri) return "null";
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return "null";
  std::string origin = "null";
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme && host && *host) {
    origin = std::string(scheme) + "://" + host;
    if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
  }
  g_uri_unref(parsed);
  return origin;
}

}  // namespace sv::bridge
