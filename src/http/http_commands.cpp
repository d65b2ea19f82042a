/*
 * Turns the page's bridge calls into calls on HttpService and keeps what lies between them in the
 * caller's resource table. A fetch is read, prepared and answered with a request handle's id;
 * sending trades that handle for a response handle once the head arrives. The body is then read
 * either call by call or through a stream opened from the handle, not both. Handles own their
 * exchange, so letting one go cancels or drops the transfer. Callbacks waiting on the network hold
 * the table weakly, so a pending answer does not keep it alive.
 */
#include "http/http_commands.h"

#include <string>

#include "bridge/args.h"
#include "bridge/body_stream.h"
#include "http/curl_url.h"
#include "platform/memory.h"

namespace sv::http {
namespace {

using bridge::Bytes;
using bridge::Caller;
using bridge::Json;
using bridge::Respond;
using bridge::Rid;

// A prepared request. Letting go of it before the head arrives cancels it.
class RequestHandle final : public bridge::Resource {
 public:
  RequestHandle(std::shared_ptr<HttpService> service, std::shared_ptr<Exchange> exchange)
      : service_(std::move(service)), exchange_(std::move(exchange)) {}
  // This runs on the normal path too: fetch_send's callback takes the handle out of the table once
  // the head is there. Cancelling must therefore leave an exchange whose head was delivered usable
  // for the response handle.
  ~RequestHandle() override { service_->cancel(exchange_); }
  const std::shared_ptr<Exchange>& exchange() const { return exchange_; }

 private:
  // Shared ownership, so the service is still there when the destructor calls it.
  std::shared_ptr<HttpService> service_;
  std::shared_ptr<Exchange> exchange_;
};

// Past this much, a finished body's memory is handed back to the system.
constexpr std::uint64_t kLargeBodyBytes = 1u << 20;

// A response body handed to the page in pieces through the private origin. Letting go of it
// before the end stops the transfer; the transfer pauses while the page is not reading.
class StreamedBody final : public bridge::BodySource {
 public:
  StreamedBody(std::shared_ptr<HttpService> service, std::shared_ptr<Exchange> exchange)
      : service_(std::move(service)), exchange_(std::move(exchange)) {}
  ~StreamedBody() override { service_->drop(exchange_); }

  // Each call asks for one piece and answers `deliver` with either an error or a piece. The end is
  // passed on as a piece of its own, with no bytes and `end` set.
  void pull(bridge::PieceCallback deliver) override {
    // The exchange stores this callback while the read waits. A strong pointer in it would make
    // the exchange own itself and never be freed.
    std::weak_ptr<Exchange> weak = exchange_;
    service_->read(exchange_, [deliver = std::move(deliver), weak](Result<BodyPiece> piece) {
      if (!piece) return deliver(piece.error());
      if (piece->end) {
        auto exchange = weak.lock();
        // The total counts the bytes that came in over the whole body, not the last piece. Exactly
        // 1048576 bytes does not count as large; one more does.
        if (exchange && exchange->body_bytes() > kLargeBodyBytes) {
          platform::return_free_memory_soon();
        }
      }
      deliver(bridge::StreamPiece{std::move(piece->bytes), piece->end});
    });
  }

 private:
  std::shared_ptr<HttpService> service_;
  std::shared_ptr<Exchange> exchange_;
};

// A response whose body is being read, by calls or in pieces on the byte path. Letting go of it
// stops the transfer.
class ResponseHandle final : public bridge::StreamableResource {
 public:
  ResponseHandle(std::shared_ptr<HttpService> service, std::shared_ptr<Exchange> exchange)
      : service_(std::move(service)), exchange_(std::move(exchange)) {}
  ~ResponseHandle() override {
    // The exchange is null once open_stream has moved it out; from then on the stream does the
    // dropping.
    if (exchange_) service_->drop(exchange_);
  }
  const std::shared_ptr<Exchange>& exchange() const { return exchange_; }

  // Moves the exchange into the stream, so this works once: a second call returns null, and
  // fetch_read_body sees an empty exchange and refuses the id. The handle may then go without
  // stopping the stream.
  std::shared_ptr<bridge::BodySource> open_stream() override {
    if (!exchange_) return nullptr;
    return std::make_shared<StreamedBody>(service_, std::move(exchange_));
  }

 private:
  std::shared_ptr<HttpService> service_;
  std::shared_ptr<Exchange> exchange_;
};

// A missing or null list means no headers, while one malformed pair fails the whole request. Only
// the shape is checked here; names and values are judged by the header rules when the request is
// planned.
Result<HeaderList> read_headers(const Json& config) {
  HeaderList headers;
  auto list = config.find("headers");
  if (list == config.end() || list->is_null()) return headers;
  constexpr std::string_view kShape =
      "invalid argument `headers`: expected a list of [name, value] pairs of strings";
  if (!list->is_array()) return Fail(std::string(kShape));
  headers.reserve(list->size());
  for (const Json& pair : *list) {
    // The size is tested before either element is touched, and the types before the strings are
    // taken out. Both ["Accept"] and ["X-Count", 5] are refused.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return Fail(std::string(kShape));
    }
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

// The body comes as the call's binary part; a list of byte values in `data` is read too.
Result<std::optional<Bytes>> read_body(const Json& config, const Caller& caller) {
  // When the call has a binary part, `data` is not even looked at.
  if (caller.body) return std::optional<Bytes>{std::move(*caller.body)};
  auto data = config.find("data");
  if (data == config.end() || data->is_null()) return std::optional<Bytes>{};
  constexpr std::string_view kShape = "invalid argument `data`: expected a list of byte values";
  if (!data->is_array()) return Fail(std::string(kShape));
  Bytes body;
  body.reserve(data->size());
  for (const Json& byte : *data) {
    // Testing for an unsigned number first rules out -1, 1.5 and "7", so the range test only has
    // to refuse 256 and above. The narrowing cast below then loses nothing.
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
      return Fail(std::string(kShape));
    }
    body.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
  }
  return std::optional<Bytes>{std::move(body)};
}

// Three outcomes: an error, an empty optional when the argument was not given, or a count of zero
// or more. Zero is let through, and its meaning is settled in plan_request.
Result<std::optional<std::int64_t>> read_count(const Json& config, std::string_view name) {
  auto value = bridge::optional_int_arg(config, name);
  if (value && *value && **value < 0) {
    return Fail("invalid argument `" + std::string(name) + "`: must not be negative");
  }
  return value;
}

// Accepts a bare URL string or an object with `url` and optional `noProxy` and `basicAuth`. An
// absent or null entry gives an empty optional, which lets for_scheme fall back. The URL is taken
// as it stands; check_proxy tests its scheme and scope later.
Result<std::optional<ProxyServer>> read_proxy_server(const Json& proxy, std::string_view name) {
  auto entry = proxy.find(name);
  if (entry == proxy.end() || entry->is_null()) return std::optional<ProxyServer>{};
  ProxyServer server;
  if (entry->is_string()) {
    server.url = entry->get<std::string>();
    return std::optional<ProxyServer>{std::move(server)};
  }
  if (!entry->is_object()) {
    return Fail("invalid argument `" + std::string(name) +
                "`: expected a proxy URL or an object with `url`");
  }
  auto url = bridge::string_arg(*entry, "url");
  if (!url) return url.error();
  server.url = *url;
  auto no_proxy = bridge::optional_string_arg(*entry, "noProxy");
  if (!no_proxy) return no_proxy.error();
  server.no_proxy = no_proxy->value_or("");
  auto auth = entry->find("basicAuth");
  // Credentials come as a pair: once `basicAuth` is given, a missing username or password fails
  // the request instead of sending half of them.
  if (auth != entry->end() && !auth->is_null()) {
    auto username = bridge::string_arg(*auth, "username");
    if (!username) return username.error();
    auto password = bridge::string_arg(*auth, "password");
    if (!password) return password.error();
    server.username = *username;
    server.password = *password;
  }
  return std::optional<ProxyServer>{std::move(server)};
}

Result<ProxySettings> read_proxy(const Json& config) {
  ProxySettings settings;
  auto proxy = config.find("proxy");
  if (proxy == config.end() || proxy->is_null()) return settings;
  if (!proxy->is_object()) return Fail("invalid argument `proxy`: expected an object");
  // Each name is paired with the address of its slot in `settings`, so one loop fills all three.
  // The first bad entry ends the loop, and the partly filled settings are discarded.
  for (auto [name, slot] : {std::pair{"all", &settings.all}, std::pair{"http", &settings.http},
                            std::pair{"https", &settings.https}}) {
    auto server = read_proxy_server(*proxy, name);
    if (!server) return server.error();
    *slot = std::move(*server);
  }
  return settings;
}

// Reads `clientConfig`. A data: URL needs nothing but its URL.
Result<FetchRequest> read_request(const Json& config, const Caller& caller) {
  FetchRequest request;
  auto url = bridge::string_arg(config, "url");
  if (!url) return url.error();
  request.url = std::move(*url);
  // Returning here means a data: URL needs no `method`, and other arguments are neither read nor
  // able to fail.
  if (scheme_of(request.url) == "data") return request;

  auto danger = config.find("danger");
  // Any value but null counts, even an empty object or false. plan_request then refuses the
  // request rather than ignoring the wish.
  request.dangerous = danger != config.end() && !danger->is_null();
  auto method = bridge::string_arg(config, "method");
  if (!method) return method.error();
  request.method = std::move(*method);
  auto headers = read_headers(config);
  if (!headers) return headers.error();
  request.headers = std::move(*headers);
  auto body = read_body(config, caller);
  if (!body) return body.error();
  request.body = std::move(*body);
  auto redirects = read_count(config, "maxRedirections");
  if (!redirects) return redirects.error();
  request.max_redirections = *redirects;
  auto timeout = read_count(config, "connectTimeout");
  if (!timeout) return timeout.error();
  request.connect_timeout_ms = *timeout;
  auto proxy = read_proxy(config);
  if (!proxy) return proxy.error();
  request.proxy = std::move(*proxy);
  return request;
}

Error invalid_rid(Rid rid) { return Fail("resource id " + std::to_string(rid) + " is invalid"); }

Json head_json(const ResponseHead& head, Rid rid) {
  Json headers = Json::array();
  // An array of pairs rather than an object keeps repeated names, such as two set-cookie lines,
  // and their order.
  for (const auto& [name, value] : head.headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", head.status},
              {"statusText", head.status_text},
              {"url", head.url},
              {"headers", std::move(headers)},
              {"rid", rid}};
}

// Looks up the handle named by the call's resource id. On failure it has already answered the
// call, so the caller must return without responding again. `rid` is set as soon as the id has
// been read, even if no handle is found.
template <class Handle>
std::shared_ptr<Handle> find_handle(const Caller& caller, const Json& args, const Respond& respond,
                                    Rid& rid) {
  auto id = bridge::rid_arg(args);
  if (!id) {
    respond(id.error());
    return nullptr;
  }
  rid = *id;
  auto handle = caller.resources->get<Handle>(rid);
  if (!handle) respond(invalid_rid(rid));
  return handle;
}

}  // namespace

void register_http_commands(bridge::Dispatcher& dispatcher, std::shared_ptr<HttpService> service) {
  // Built once at registration and shared by each request and its plan, which keeps it alive for
  // as long as redirects may need checking.
  auto scope = std::make_shared<const Scope>(dispatcher.permissions().http_scope());

  dispatcher.add("plugin:http|fetch", [service, scope](const Caller& caller, const Json& args,
                                                       Respond respond) {
    auto config = bridge::object_arg(args, "clientConfig");
    if (!config) return respond(config.error());
    auto request = read_request(**config, caller);
    if (!request) return respond(request.error());
    // Scope, method and header failures surface here, before the page holds any id. Success still
    // sends nothing; that waits for fetch_send.
    auto exchange = service->prepare(std::move(*request), caller.origin, scope);
    if (!exchange) return respond(exchange.error());
    Rid rid = caller.resources->add(std::make_shared<RequestHandle>(service, *exchange));
    respond(bridge::Payload(Json(rid)));
  });

  dispatcher.add(
      "plugin:http|fetch_send", [service](const Caller& caller, const Json& args, Respond respond) {
        Rid rid = 0;
        auto request = find_handle<RequestHandle>(caller, args, respond, rid);
        if (!request) return;
        // The callback may run long after this call, on another thread, when the page's table or
        // the service may be gone. Weak pointers let it notice that instead of prolonging their
        // lives.
        std::weak_ptr<bridge::ResourceTable> table = caller.resources;
        std::weak_ptr<HttpService> owner = service;
        auto exchange = request->exchange();
        // The exchange is kept by its own pointer and the local handle released before sending, so
        // this function does not delay the handle's destruction when the callback takes it from
        // the table.
        request.reset();
        auto sent = service->send(
            exchange, [table, owner, exchange, rid, respond](Result<ResponseHead> head) {
              auto resources = table.lock();
              // The request is spent either way; its handle goes.
              if (resources) resources->take<RequestHandle>(rid);
              if (!head) return respond(head.error());
              auto service = owner.lock();
              // Without a table there is nowhere to put the response, and without a service nobody
              // to read it, so a head that arrived is still reported as a cancellation.
              if (!resources || !service) return respond(canceled_error());
              // The response gets an id of its own; the request's id is already out of use by now.
              Rid response = resources->add(std::make_shared<ResponseHandle>(service, exchange));
              respond(bridge::Payload(head_json(*head, response)));
            });
        // From here the callback owns the answer, and it may have run already, as for a data: URL.
        // A failed send never calls it, so the response below is then the only one.
        if (sent) return;
        // A canceled request is spent; one already on its way stays with the send that owns it.
        if (exchange->canceled()) caller.resources->take<RequestHandle>(rid);
        respond(sent.error());
      });

  dispatcher.add("plugin:http|fetch_read_body",
                 [service](const Caller& caller, const Json& args, Respond respond) {
                   Rid rid = 0;
                   auto response = find_handle<ResponseHandle>(caller, args, respond, rid);
                   if (!response) return;
                   // A body opened on the byte path is read there alone.
                   if (!response->exchange()) return respond(invalid_rid(rid));
                   // As in StreamedBody::pull, the waiting callback must not own the exchange that
                   // stores it. `respond` is captured by value because the read may be answered
                   // after this call returns.
                   std::weak_ptr<bridge::ResourceTable> table = caller.resources;
                   std::weak_ptr<Exchange> weak_exchange = response->exchange();
                   service->read(response->exchange(), [table, rid, respond,
                                                        weak_exchange](Result<BodyPiece> piece) {
                     // An error leaves the response handle in the table; only the end of the body
                     // or a cancel from the page removes it here.
                     if (!piece) return respond(piece.error());
                     if (piece->end) {
                       auto exchange = weak_exchange.lock();
                       bool large = exchange && exchange->body_bytes() > kLargeBodyBytes;
                       // The size is noted first and this reference let go, so that taking the
                       // handle out below can free the exchange and its buffer.
                       exchange.reset();
                       // The body is complete: the response handle is dropped by the shell itself.
                       if (auto resources = table.lock()) resources->take<ResponseHandle>(rid);
                       // The last byte of each answer is a flag: 1 alone marks the end, 0 follows
                       // data. A body of 5 bytes read in one piece is answered with 6 bytes ending
                       // in 0, and the next read with the single byte 1.
                       respond(bridge::Payload(Bytes{1}));
                       // Every piece has been answered by now, so the megabytes they took can go
                       // back.
                       if (large) platform::return_free_memory_soon();
                       return;
                     }
                     // Appending the flag instead of putting it in front avoids shifting up to 4
                     // MiB of data.
                     piece->bytes.push_back(0);
                     respond(bridge::Payload(std::move(piece->bytes)));
                   });
                 });

  dispatcher.add("plugin:http|fetch_cancel",
                 [service](const Caller& caller, const Json& args, Respond respond) {
                   Rid rid = 0;
                   auto request = find_handle<RequestHandle>(caller, args, respond, rid);
                   if (!request) return;
                   // The handle stays in the table. If a send is pending, its callback fails and
                   // takes the handle; otherwise a later fetch_send fails and removes it.
                   service->cancel(request->exchange());
                   respond(bridge::Payload(Json()));
                 });

  dispatcher.add("plugin:http|fetch_cancel_body",
                 [](const Caller& caller, const Json& args, Respond respond) {
                   Rid rid = 0;
                   // Only checks that the id names a response. The temporary pointer is gone
                   // before the close below, so it does not hold back the handle's destructor,
                   // which drops the exchange.
                   if (!find_handle<ResponseHandle>(caller, args, respond, rid)) return;
                   caller.resources->close(rid);
                   respond(bridge::Payload(Json()));
                 });
}

}  // namespace sv::http
