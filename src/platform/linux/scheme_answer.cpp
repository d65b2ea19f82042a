/*
 * Carries one request from WebKit to the origin and back. The entry point at the end copies
 * method, path, headers, page address and any POST body into a plain request and passes it to the
 * origin with a callback. That callback owns a reference to the WebKit request, since the answer
 * may come after the entry point has returned, and turns the answer into a WebKit response. Body
 * and headers cross in memory in both directions.
 */
#include "platform/linux/scheme_answer.h"

#include <memory>
#include <string>

#include "bridge/wire.h"
#include "platform/linux/gobject_ptr.h"

namespace sv::platform::gtk {
namespace {

// The request's body, whole: bytes a page hands over are in memory already. Nothing when it is
// larger than any call may carry; the endpoint then refuses it.
std::optional<bridge::Bytes> read_request_body(WebKitURISchemeRequest* request) {
  GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  if (!body) return std::nullopt;
  bridge::Bytes bytes;
  // Each pass grows the buffer by 1 MiB and then trims it to what arrived. The limit is tested
  // before a read, so an oversized body ends the loop and is returned longer than the limit, by
  // one step at most.
  constexpr gsize kStep = 1u << 20;
  for (;;) {
    std::size_t at = bytes.size();
    if (at > bridge::wire::kMaxBodyBytes) break;
    bytes.resize(at + kStep);
    gsize read = 0;
    // This call blocks until the step is full or the stream ends, so a short count means the end.
    // A body of exactly 1 MiB therefore needs a second pass, which reads 0 bytes.
    if (!g_input_stream_read_all(body.get(), bytes.data() + at, kStep, &read, nullptr, nullptr)) {
      return std::nullopt;
    }
    bytes.resize(at + read);
    if (read < kStep) break;
  }
  return bytes;
}

// A shared_ptr can be copied, so a lambda that captures it still fits a std::function.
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
  // Whole and in memory: WebKit never waits on a read of it.
  const auto length = static_cast<gint64>(answer.body.size());
  auto held = std::make_unique<bridge::Bytes>(std::move(answer.body));
  // Pointer and size are read before release() below, because the order in which call arguments
  // are evaluated is not fixed.
  const auto* bytes = held->data();
  const gsize size = held->size();
  // The GBytes now owns the body and deletes it with its last reference. The stream holds a
  // reference of its own, so `data` may go at the end of this function.
  GBytesPtr data(g_bytes_new_with_free_func(
      bytes, size,
      [](gpointer owned) { std::unique_ptr<bridge::Bytes>(static_cast<bridge::Bytes*>(owned)); },
      held.release()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data.get()));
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
  // Other methods leave the body unset, even if the page sent one.
  if (asked.method == "POST") asked.body = read_request_body(request);
  origin.serve(std::move(asked), [held = hold(request)](bridge::OriginResponse answer) {
    finish(held.get(), std::move(answer));
  });
}

}  // namespace sv::platform::gtk
