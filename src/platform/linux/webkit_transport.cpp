/*
 * Carries calls and bytes between the web view's page and the bridge endpoint. Text calls arrive
 * as script messages and are answered through their reply object, at once or later. Bytes travel
 * beside them as files attached to WebKit user messages, and a ticket number ties each file to its
 * call: an arriving body waits in bodies_ until take_bytes claims it, while send_bytes works only
 * once the page's side of the pipe has reported ready. The signal handlers hold a bare pointer to
 * the transport, so detach must run before it goes.
 */
#include "platform/linux/webkit_transport.h"

#include <gio/gunixfdlist.h>

#include <string_view>

#include "platform/linux/bytes_file.h"
#include "platform/linux/page_pipe.h"

namespace sv::platform::gtk {
namespace {

// Replies and user scripts are boxed types with their own unref functions, not GObjects, so
// GObjectPtr cannot hold them.
struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

// Passes the length along, so a NUL inside the text does not cut it short. The GBytes borrows the
// string's storage instead of copying it.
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
  // Injected at document start, so the bridge's script runs before the page's own; frames inside
  // the page do not get it.
  std::unique_ptr<WebKitUserScript, UserScriptUnref> user_script(
      webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, user_script.get());

  // A reference into the endpoint's settings. It stays good after the endpoint is moved below,
  // because the transport then keeps that endpoint alive.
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
        // A committed load replaces the document, so bodies the old page sent have no call left to
        // claim them.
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
  // Last, so the endpoint gets a transport whose handlers are all in place.
  self->endpoint_->connect(transport);
  return transport;
}

WebKitTransport::WebKitTransport(Key, WebKitUserContentManager* content, WebKitWebView* view,
                                 std::shared_ptr<bridge::Endpoint> endpoint)
    : content_(share(content)), view_(share(view)), endpoint_(std::move(endpoint)) {}

WebKitTransport::~WebKitTransport() { detach(); }

// May run twice, first from the view's destructor and then from our own: the id lists are emptied
// the first time, so the second finds nothing to undo.
void WebKitTransport::detach() {
  // A destroyed widget has dropped its handlers already, though our reference keeps it alive.
  auto disconnect = [](gpointer instance, std::vector<gulong>& ids) {
    for (gulong id : ids) {
      if (g_signal_handler_is_connected(instance, id)) g_signal_handler_disconnect(instance, id);
    }
    ids.clear();
  };
  // A non-empty list also means the handler name is still registered, so it is unregistered once.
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

// TRUE marks a message as handled; FALSE leaves names that are not the pipe's to other handlers.
gboolean WebKitTransport::on_pipe_message(WebKitUserMessage* message) {
  std::string_view name = webkit_user_message_get_name(message);
  if (name == pipe::kReady) {
    pipe_ready_ = true;
    return TRUE;
  }
  if (name != pipe::kBody) return FALSE;
  auto file = ticketed_file(webkit_user_message_get_parameters(message),
                            webkit_user_message_get_fd_list(message));
  // A body without a usable file is still ours, so it is swallowed; take_bytes will then find
  // nothing under its ticket.
  if (!file) return TRUE;
  // Each body is claimed by the call right behind it; the bound only stops a page that never
  // calls from holding files open.
  if (bodies_.size() >= kMaxHeldBodies) bodies_.erase(bodies_.begin());
  // A repeated ticket replaces the file held under it.
  bodies_.insert_or_assign(file->ticket, std::move(file->fd));
  return TRUE;
}

// False means nothing was sent, either because the pipe is not ready or because the file could not
// be written, and the caller still has the bytes to deliver.
bool WebKitTransport::send_bytes(bridge::wire::Ticket ticket, std::span<const std::uint8_t> bytes) {
  if (!pipe_ready_) return false;
  auto file = write_bytes_file(bytes);
  if (!file) return false;
  int raw = file->release();  // the list owns it from here
  GObjectPtr<GUnixFDList> files(g_unix_fd_list_new_from_array(&raw, 1));
  // Sent ahead of the reply that names the ticket, on the same connection, so it arrives first.
  webkit_web_view_send_message_to_page(
      view_.get(),
      webkit_user_message_new_with_fd_list(pipe::kBytes, g_variant_new("(t)", ticket), files.get()),
      nullptr, nullptr, nullptr);
  // True means handed to WebKit, not received: no callback asks for the outcome.
  return true;
}

Result<std::optional<bridge::Bytes>> WebKitTransport::take_bytes(bridge::wire::Ticket ticket) {
  // Taking the entry out makes a ticket good for one claim, even if reading fails below. An
  // unknown ticket gives an empty optional, not an error.
  auto held = bodies_.extract(ticket);
  if (held.empty()) return std::optional<bridge::Bytes>{};
  int fd = held.mapped().get();
  auto size = bytes_file_size(fd);
  if (!size) return size.error();
  // Checked before the buffer is allocated, so an oversized file costs no memory; a body of
  // exactly kMaxBodyBytes passes.
  if (*size > bridge::wire::kMaxBodyBytes) return bridge::wire::body_too_big();
  bridge::Bytes bytes(*size);
  if (auto read = read_bytes_file(fd, bytes); !read) return read.error();
  return std::optional<bridge::Bytes>{std::move(bytes)};
}

void WebKitTransport::on_message(JSCValue* value, WebKitScriptMessageReply* raw) {
  // The page's promise for this call, held until the operation answers; failures come back as
  // replies too ("e" + text), so the page reads every answer the same way.
  auto reply = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(raw),
                                                         ScriptReplyUnref{});
  // The answer may come after this handler has returned, and building its text needs a live
  // context.
  auto context =
      std::shared_ptr<JSCContext>(share(jsc_value_get_context(value)).release(), GObjectUnref{});
  // Captures the reply and the context but not the transport, so an answer can still be delivered
  // after the transport is gone.
  auto send = [reply, context](bridge::PageReply answer) {
    GObjectPtr<JSCValue> text = text_value(context.get(), answer.text);
    // Answers with an error instead of dropping the reply, so the page's promise still settles.
    if (!text) {
      webkit_script_message_reply_return_error_message(reply.get(), "out of memory");
      return;
    }
    webkit_script_message_reply_return_value(reply.get(), text.get());
  };
  GCharPtr message(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  // Null while the view has no address; the endpoint then gets an empty string.
  const char* uri = webkit_web_view_get_uri(view_.get());
  // Anything but text is no call; the endpoint answers it as malformed.
  endpoint_->receive(message ? std::string_view(message.get()) : std::string_view("\x01"),
                     uri ? uri : "", std::move(send));
}

}  // namespace sv::platform::gtk
