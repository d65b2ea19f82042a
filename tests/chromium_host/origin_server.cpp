/*
 * Answers HTTP on a loopback port with libsoup, in two stages. listen binds the port and installs
 * the callbacks, which makes the origin known before an endpoint exists; serve then supplies the
 * endpoint, carrier and policy. Each plain request passes through handle, which either returns a
 * script held by the carrier or passes a copy of the request to PrivateOrigin and pauses the
 * message until the answer arrives. WebSocket connections go to the carrier instead.
 */
#include "origin_server.h"

#include <charconv>
#include <cstring>

#include "platform/main_thread.h"

namespace sv::chromium_host {
namespace {

constexpr const char* kSocketPath = "/__carrier/socket";
constexpr std::string_view kScriptPath = "/__carrier/script/";

// The text is copied into the message, so callers may pass a temporary.
void answer_text(SoupServerMessage* message, int status, const std::string& text) {
  soup_server_message_set_status(message, status, nullptr);
  soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_COPY,
                                   text.data(), text.size());
}

}  // namespace

Result<std::unique_ptr<OriginServer>> OriginServer::listen(const std::string& name, int port) {
  // The callbacks below receive this object's raw address. Moving the unique_ptr out to the caller
  // does not change it.
  std::unique_ptr<OriginServer> self(new OriginServer());
  self->server_.reset(soup_server_new(nullptr, nullptr));
  platform::GErrorPtr error;
  GError* raw = nullptr;
  // Loopback only. Chromium tries 127.0.0.1 for a .localhost name when ::1 refuses.
  if (!soup_server_listen_local(self->server_.get(), static_cast<guint>(port),
                                SOUP_SERVER_LISTEN_IPV4_ONLY, &raw)) {
    error.reset(raw);
    return Fail("cannot listen on loopback port " + std::to_string(port) + ": " + error->message);
  }
  // Asks the server for the port it really bound, because `port` may be 0. The list and its URIs
  // belong to the caller and are freed once the number is read.
  GSList* uris = soup_server_get_uris(self->server_.get());
  const int bound = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  self->host_ = name + ".localhost:" + std::to_string(bound);
  self->origin_ = "http://" + self->host_;

  soup_server_add_websocket_handler(
      self->server_.get(), kSocketPath, nullptr, nullptr,
      +[](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* socket,
          gpointer data) {
        auto* self = static_cast<OriginServer*>(data);
        // A socket that opens before serve is not attached to anything.
        if (self->carrier_) self->carrier_->attach(socket);
      },
      self.get(), nullptr);
  // A handler on "/" also receives every path below it that has no more specific handler.
  soup_server_add_handler(
      self->server_.get(), "/",
      +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        static_cast<OriginServer*>(data)->handle(message, path);
      },
      self.get(), nullptr);
  return self;
}

void OriginServer::serve(std::shared_ptr<bridge::Endpoint> endpoint,
                         std::shared_ptr<PageCarrier> carrier,
                         std::string content_security_policy) {
  origin_answers_ = std::make_unique<bridge::PrivateOrigin>(std::move(content_security_policy));
  // Attached with a copy of the pointer, before the next line moves `endpoint` away.
  origin_answers_->attach(endpoint);
  endpoint_ = std::move(endpoint);
  carrier_ = std::move(carrier);
}

OriginServer::~OriginServer() {
  // Closes the listening sockets before the members that the callbacks use are released.
  if (server_) soup_server_disconnect(server_.get());
}

void OriginServer::handle(SoupServerMessage* message, const char* raw_path) {
  const char* host =
      soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Host");
  // Only the private origin lives here; the same port under another name is not it.
  if (!host || host_ != host) return answer_text(message, 404, "not this origin");
  // endpoint_ stands for all that serve sets; past this test carrier_ and origin_answers_ are used
  // without a check of their own.
  if (!endpoint_) return answer_text(message, 503, "starting");
  const std::string_view path = raw_path ? raw_path : "/";

  if (path.starts_with(kScriptPath)) {
    std::uint64_t number = 0;
    const auto digits = path.substr(kScriptPath.size());
    // The number must fill the rest of the path: "12" is accepted, while "12x", an empty rest and
    // a value too large for 64 bits all end in 404.
    auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    auto script = failed == std::errc() && end == digits.data() + digits.size()
                      ? carrier_->take_script(number)
                      : std::nullopt;
    if (!script) return answer_text(message, 404, "no such script");
    soup_server_message_set_status(message, 200, nullptr);
    // Keeps the browser from storing the script, so a later request for the same path comes back
    // to the carrier.
    soup_message_headers_append(soup_server_message_get_response_headers(message), "Cache-Control",
                                "no-store");
    soup_server_message_set_response(message, "text/javascript; charset=utf-8", SOUP_MEMORY_COPY,
                                     script->data(), script->size());
    return;
  }

  // The page's address is taken from the carrier, not from the request's headers.
  bridge::OriginRequest request{.method = soup_server_message_get_method(message),
                                .path = std::string(path),
                                .page_uri = carrier_->page_uri()};
  SoupMessageHeaders* asked = soup_server_message_get_request_headers(message);
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, asked);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    // Name and value are copied, since the iterator's strings belong to the message. A repeated
    // header gives one entry for each occurrence.
    request.headers.emplace_back(name, value);
  }
  if (SoupMessageBody* body = soup_server_message_get_request_body(message);
      body && request.method != "GET" && request.method != "HEAD") {
    platform::GBytesPtr bytes(soup_message_body_flatten(body));
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes.get(), &size));
    // Copied out because `bytes` is released at the end of this block, while the request is handed
    // on.
    request.body = bridge::Bytes(data, data + size);
  }
  // The answer may come later; the message waits for it.
  soup_server_message_pause(message);
  // The extra reference keeps the message alive until the callback is destroyed, even if the
  // client has gone before the answer comes.
  std::shared_ptr<SoupServerMessage> held(static_cast<SoupServerMessage*>(g_object_ref(message)),
                                          g_object_unref);
  origin_answers_->serve(std::move(request), [held](bridge::OriginResponse answer) {
    SoupServerMessage* message = held.get();
    soup_server_message_set_status(message, answer.status, answer.reason.c_str());
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [header, value] : answer.headers) {
      // Replaces an earlier value of the same name, so the last one in the answer counts.
      soup_message_headers_replace(headers, header.c_str(), value.c_str());
    }
    soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY,
                             answer.body.data(), answer.body.size());
    // Must come last: libsoup resumes writing from here, and the status, headers and body have to
    // be in place by then.
    soup_server_message_unpause(message);
  });
}

}  // namespace sv::chromium_host
