#include "platform/linux/scheme_answer.h"

#include <new>
#include <string>

#include "bridge/wire.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/main_thread.h"

namespace sv::platform::gtk {
namespace {

// A GInputStream over a body cursor. WebKit reads it asynchronously a few KiB at a time; each
// read is answered from the piece at hand, or when the next one arrives from the network.
struct BodyStream {
  GInputStream parent;
  std::shared_ptr<bridge::BodyCursor> cursor;
  GCancellable* cancellable;  // the one WebKit gave the first read, with our handler on it
  gulong cancel_handler;
};
struct BodyStreamClass {
  GInputStreamClass parent_class;
};

GType body_stream_get_type();
#define SV_BODY_STREAM(object) \
  (G_TYPE_CHECK_INSTANCE_CAST((object), body_stream_get_type(), BodyStream))

G_DEFINE_TYPE(BodyStream, body_stream, G_TYPE_INPUT_STREAM)

gssize body_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                        GError** error) {
  auto* self = SV_BODY_STREAM(stream);
  auto read = self->cursor->read_blocking({static_cast<std::uint8_t*>(buffer), count});
  if (!read) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, read.error().message.c_str());
    return -1;
  }
  return static_cast<gssize>(*read);
}

// WebKit stopped the request (the page cancelled or went away): the rest of the body goes. Not
// from within the signal, where letting go could end the stream that holds the handler.
void on_cancelled(GCancellable*, gpointer data) {
  auto* weak = static_cast<std::weak_ptr<bridge::BodyCursor>*>(data);
  run_on_main([weak = *weak] {
    if (auto cursor = weak.lock()) cursor->cancel();
  });
}

void body_stream_read_async(GInputStream* stream, void* buffer, gsize count, int,
                            GCancellable* cancellable, GAsyncReadyCallback callback,
                            gpointer data) {
  auto* self = SV_BODY_STREAM(stream);
  if (cancellable && !self->cancellable) {
    self->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
    self->cancel_handler = g_cancellable_connect(
        cancellable, G_CALLBACK(on_cancelled), new std::weak_ptr<bridge::BodyCursor>(self->cursor),
        [](gpointer weak) { delete static_cast<std::weak_ptr<bridge::BodyCursor>*>(weak); });
  }
  GTask* task = g_task_new(stream, cancellable, callback, data);
  // The answer may come on the transfer thread; the task hands it to the loop WebKit reads on.
  self->cursor->read({static_cast<std::uint8_t*>(buffer), count}, [task](Result<std::size_t> read) {
    if (read) {
      g_task_return_int(task, static_cast<gssize>(*read));
    } else {
      g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s",
                              read.error().message.c_str());
    }
    g_object_unref(task);
  });
}

gssize body_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

void body_stream_init(BodyStream* self) {
  new (&self->cursor) std::shared_ptr<bridge::BodyCursor>();
  self->cancellable = nullptr;
  self->cancel_handler = 0;
}

void body_stream_finalize(GObject* object) {
  auto* self = SV_BODY_STREAM(object);
  if (self->cancellable) {
    g_cancellable_disconnect(self->cancellable, self->cancel_handler);
    g_object_unref(self->cancellable);
  }
  if (self->cursor) self->cursor->cancel();
  self->cursor.~shared_ptr();
  G_OBJECT_CLASS(body_stream_parent_class)->finalize(object);
}

void body_stream_class_init(BodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = body_stream_finalize;
  auto* stream = G_INPUT_STREAM_CLASS(klass);
  stream->read_fn = body_stream_read;
  stream->read_async = body_stream_read_async;
  stream->read_finish = body_stream_read_finish;
}

GObjectPtr<GInputStream> body_stream_new(std::shared_ptr<bridge::BodyCursor> cursor) {
  auto* self = static_cast<BodyStream*>(g_object_new(body_stream_get_type(), nullptr));
  self->cursor = std::move(cursor);
  return GObjectPtr<GInputStream>(G_INPUT_STREAM(self));
}

// The request's body, whole: bytes a page hands over are in memory already. Nothing when it is
// larger than any call may carry; the endpoint then refuses it.
std::optional<bridge::Bytes> read_request_body(WebKitURISchemeRequest* request) {
  GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  if (!body) return std::nullopt;
  bridge::Bytes bytes;
  constexpr gsize kStep = 1u << 20;
  for (;;) {
    std::size_t at = bytes.size();
    if (at > bridge::wire::kMaxBodyBytes) break;
    bytes.resize(at + kStep);
    gsize read = 0;
    if (!g_input_stream_read_all(body.get(), bytes.data() + at, kStep, &read, nullptr, nullptr)) {
      return std::nullopt;
    }
    bytes.resize(at + read);
    if (read < kStep) break;
  }
  return bytes;
}

std::shared_ptr<WebKitURISchemeRequest> hold(WebKitURISchemeRequest* request) {
  return {share(request).release(), GObjectUnref{}};
}

bridge::HeaderPairs request_headers(WebKitURISchemeRequest* request) {
  bridge::HeaderPairs pairs;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return pairs;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) pairs.emplace_back(name, value);
  return pairs;
}

void finish(WebKitURISchemeRequest* request, bridge::OriginResponse answer) {
  GObjectPtr<GInputStream> stream;
  gint64 length = -1;
  if (answer.stream) {
    stream = body_stream_new(std::move(answer.stream));
  } else {
    length = static_cast<gint64>(answer.body.size());
    auto* held = new bridge::Bytes(std::move(answer.body));
    GBytesPtr data(g_bytes_new_with_free_func(
        held->data(), held->size(),
        [](gpointer bytes) { delete static_cast<bridge::Bytes*>(bytes); }, held));
    stream.reset(g_memory_input_stream_new_from_bytes(data.get()));
  }
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        answer.reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    // WebKit takes the content type apart from the other headers.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    } else {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes them
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void answer_scheme_request(WebKitURISchemeRequest* request, WebKitWebView* view,
                           const bridge::PrivateOrigin& origin) {
  bridge::OriginRequest asked;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  asked.method = method ? method : "GET";
  const char* path = webkit_uri_scheme_request_get_path(request);
  asked.path = path ? path : "";
  asked.headers = request_headers(request);
  // Only a page of the view the origin serves, judged by the page it shows.
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
  const char* page = from == view ? webkit_web_view_get_uri(view) : nullptr;
  asked.page_uri = page ? page : "";
  if (asked.method == "POST") asked.body = read_request_body(request);
  origin.serve(std::move(asked), [held = hold(request)](bridge::OriginResponse answer) {
    finish(held.get(), std::move(answer));
  });
}

}  // namespace sv::platform::gtk
