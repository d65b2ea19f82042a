#include "bridge/endpoint.h"

#include <curl/curl.h>
#include <sodium.h>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>

#include "bridge/page_script.h"
#include "platform/main_thread.h"

namespace sv::bridge {
namespace {

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};

std::string url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) return {};
  std::unique_ptr<char, CurlTextFree> text(raw);
  return text ? std::string(text.get()) : std::string();
}

// Each answer of the byte path is read once, by the page that asked.
OriginResponse no_store(OriginResponse response) {
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

OriginResponse text_answer(int status, std::string reason, std::string text = {}) {
  return no_store(plain_answer(status, std::move(reason), std::move(text)));
}

OriginResponse bytes_answer(int status, Bytes bytes) {
  OriginResponse response;
  response.status = status;
  if (status == 204) response.reason = "No Content";
  response.headers = {{"Content-Type", "application/octet-stream"}};
  response.body = std::move(bytes);
  return no_store(std::move(response));
}

}  // namespace

// Pushes channel messages into the page; the page reorders them by index if needed.
class Endpoint::Channels : public ChannelSink {
 public:
  void connect(std::shared_ptr<Transport> transport) {
    std::lock_guard lock(mutex_);
    transport_ = std::move(transport);
  }

  void post(ChannelId id, std::uint64_t index, std::optional<Json> message) override {
    std::weak_ptr<Transport> transport;
    {
      std::lock_guard lock(mutex_);
      transport = transport_;
    }
    // A page that is gone has nobody left to read the message.
    platform::run_on_main(
        [transport = std::move(transport), script = channel_script(id, index, message)] {
          if (auto live = transport.lock()) live->evaluate(script);
        });
  }

 private:
  std::mutex mutex_;
  // Weak: the transport owns the endpoint, not the other way round.
  std::weak_ptr<Transport> transport_;
};

// Bytes held for one read by ticket. Each is claimed right after it is made; the bound only stops
// a page that never claims from piling bytes up.
class Endpoint::Tickets {
 public:
  wire::Ticket put(Bytes bytes) {
    wire::Ticket ticket = next();
    put(ticket, std::move(bytes));
    return ticket;
  }
  // A ticket for bytes that may take another road, numbered with the rest so the page can look
  // for them on either.
  wire::Ticket next() {
    std::lock_guard lock(mutex_);
    return next_++;
  }
  void put(wire::Ticket ticket, Bytes bytes) {
    std::lock_guard lock(mutex_);
    if (held_.size() >= kMaxHeld) held_.erase(held_.begin());
    held_.insert_or_assign(ticket, std::move(bytes));
  }
  std::optional<Bytes> take(wire::Ticket ticket) {
    std::lock_guard lock(mutex_);
    auto node = held_.extract(ticket);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
  }
  void clear() {
    std::lock_guard lock(mutex_);
    held_.clear();
  }

 private:
  static constexpr std::size_t kMaxHeld = 16;
  std::mutex mutex_;
  std::map<wire::Ticket, Bytes> held_;
  wire::Ticket next_ = 1;
};

Endpoint::Endpoint(const Dispatcher& dispatcher, Settings settings)
    : dispatcher_(dispatcher),
      settings_(std::move(settings)),
      token_(random_token()),
      channels_(std::make_shared<Channels>()),
      incoming_(std::make_shared<Tickets>()),
      outgoing_(std::make_shared<Tickets>()) {}

Endpoint::~Endpoint() { resources_->clear(); }

Result<std::string> Endpoint::page_script() const {
  return compose_page_script(assets::page_scripts(),
                             {settings_.handler, settings_.local_origin, token_, settings_.label,
                              settings_.notification_permission});
}

void Endpoint::connect(std::shared_ptr<Transport> transport) {
  transport_ = transport;
  channels_->connect(std::move(transport));
}

void Endpoint::page_changed() {
  resources_->clear();
  incoming_->clear();
  outgoing_->clear();
}

std::string Endpoint::caller_origin(std::string_view page_uri, std::string_view token) const {
  std::string origin = origin_of(page_uri);
  // Anything else claiming the shell's origin is treated as an unknown page.
  if (origin == settings_.local_origin &&
      (token.size() != token_.size() ||
       sodium_memcmp(token.data(), token_.data(), token_.size()) != 0)) {
    return "null";
  }
  return origin;
}

void Endpoint::receive(std::string_view message, std::string_view page_uri, SendReply send) {
  auto parts = wire::split_call(message);
  // Who calls is settled before the call is read: a caller that is refused anyway never gets the
  // main thread to parse what it sent.
  auto head = wire::read_call_head(parts.envelope);
  const wire::CallId id = head ? head->id : 0;
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<Tickets> outgoing = outgoing_;
  std::weak_ptr<Transport> transport = transport_;
  Respond respond = [send = std::move(send), answered, id, outgoing, transport](Reply reply) {
    if (answered->exchange(true)) return;
    std::string text;
    if (!reply) {
      text = wire::failure_reply(reply.error().message);
    } else if (auto* bytes = std::get_if<Bytes>(&*reply)) {
      // Bytes past a few KiB go beside the reply, on the platform's own road where it has one,
      // else on the byte path; no encoding touches them either way.
      if (bytes->size() >= wire::kInlineBytesBelow) {
        platform::run_on_main([send, id, outgoing, transport, bytes = std::move(*bytes)]() mutable {
          auto tickets = outgoing.lock();
          if (!tickets) return send(PageReply{id, wire::bytes_reply(bytes)});
          wire::Ticket ticket = tickets->next();
          auto road = transport.lock();
          if (!road || !road->send_bytes(ticket, bytes)) tickets->put(ticket, std::move(bytes));
          send(PageReply{id, wire::ticket_reply(ticket)});
        });
        return;
      }
      text = wire::bytes_reply(*bytes);
    } else {
      text = wire::json_reply(std::get<Json>(*reply));
    }
    platform::run_on_main(
        [send, reply = PageReply{id, std::move(text)}]() mutable { send(std::move(reply)); });
  };
  if (!head) return respond(head.error());
  Caller caller{settings_.label, caller_origin(page_uri, head->token), resources_, channels_};
  if (!dispatcher_.permissions().trusts(caller))
    return respond(dispatcher_.refuse_untrusted(head->command));
  auto envelope = wire::parse_envelope(parts.envelope);
  if (!envelope) return respond(envelope.error());
  if (parts.body) {
    auto body = wire::read_body_part(*parts.body);
    if (!body) return respond(body.error());
    if (body->ticket) {
      body->bytes = incoming_->take(*body->ticket);
      if (auto road = transport_.lock(); !body->bytes && road) {
        auto taken = road->take_bytes(*body->ticket);
        if (!taken) return respond(taken.error());
        body->bytes = std::move(*taken);
      }
      if (!body->bytes) {
        return respond(Fail(Errc::invalid_argument, "malformed call: its bytes did not arrive"));
      }
    }
    caller.body = std::make_shared<Bytes>(std::move(*body->bytes));
  }
  dispatcher_.dispatch(*envelope, caller, std::move(respond));
}

void Endpoint::serve(OriginRequest request, OriginAnswer answer) {
  auto wanted = wire::read_byte_request(request.method, request.path);
  if (!wanted) {
    return answer(wanted.error().code == Errc::not_found ? text_answer(404, "Not Found")
                                                         : text_answer(405, "Method Not Allowed"));
  }
  // The same check as a call's: only the shell's own page, with the token only it was given.
  Caller caller{settings_.label, caller_origin(request.page_uri, wanted->token), resources_,
                channels_};
  if (caller.origin != settings_.local_origin || !dispatcher_.permissions().trusts(caller)) {
    return answer(text_answer(403, "Forbidden"));
  }
  switch (wanted->kind) {
    case wire::ByteRequest::Kind::kBody:
      if (wanted->id > std::numeric_limits<Rid>::max())
        return answer(text_answer(404, "Not Found"));
      return serve_piece(static_cast<Rid>(wanted->id), wanted->piece, std::move(answer));
    case wire::ByteRequest::Kind::kPutBytes: {
      if (!request.body) return answer(text_answer(400, "Bad Request"));
      if (request.body->size() > wire::kMaxBodyBytes) {
        return answer(text_answer(413, "Payload Too Large", wire::body_too_big().message));
      }
      std::string ticket = std::to_string(incoming_->put(std::move(*request.body)));
      return answer(text_answer(200, "OK", std::move(ticket)));
    }
    case wire::ByteRequest::Kind::kTakeBytes: {
      auto bytes = outgoing_->take(wanted->id);
      if (!bytes) return answer(text_answer(404, "Not Found"));
      return answer(bytes_answer(200, std::move(*bytes)));
    }
  }
  answer(text_answer(404, "Not Found"));
}

void Endpoint::serve_piece(Rid rid, std::uint64_t piece, OriginAnswer answer) {
  auto resource = resources_->get<StreamableResource>(rid);
  auto cursor = resource ? resource->cursor() : nullptr;
  if (!cursor) return answer(text_answer(404, "Not Found"));
  std::weak_ptr<ResourceTable> table = resources_;
  std::weak_ptr<StreamableResource> body = resource;
  // The piece comes whole, on whatever thread brought it, and is answered on the main thread.
  cursor->take(piece, [answer = std::move(answer), table, body, rid](TakenPiece taken) {
    platform::run_on_main([answer, table, body, rid, taken = std::move(taken)]() mutable {
      if (!taken) {
        if (taken.error().code == Errc::not_found) return answer(text_answer(404, "Not Found"));
        if (taken.error().code == Errc::cancelled) {
          return answer(text_answer(410, "Gone", taken.error().message));
        }
        return answer(text_answer(502, "Bad Gateway", taken.error().message));
      }
      if (!*taken) {
        // The end: the body's handle goes, as after the last read of it by calls.
        auto resources = table.lock();
        auto spent = body.lock();
        if (resources && spent && resources->get<StreamableResource>(rid) == spent) {
          resources->take<StreamableResource>(rid);
        }
        return answer(bytes_answer(204, {}));
      }
      answer(bytes_answer(200, std::move(**taken)));
    });
  });
}

std::string channel_script(ChannelId id, std::uint64_t index, const std::optional<Json>& message) {
  return "window.__starvane && window.__starvane.__deliver(" + std::to_string(id) + ", " +
         std::to_string(index) + ", " +
         (message ? message->dump(-1, ' ', false, Json::error_handler_t::replace) + ", false)"
                  : std::string("null, true)"));
}

std::string origin_of(std::string_view uri) {
  std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
  if (!url || uri.empty()) return "null";
  // Any scheme counts, the shell's own included; nothing is guessed for a relative text.
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(uri).c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return "null";
  }
  std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
  std::string host = url_part(url.get(), CURLUPART_HOST);
  if (scheme.empty() || host.empty()) return "null";
  std::string origin = scheme + "://" + host;
  if (std::string port = url_part(url.get(), CURLUPART_PORT); !port.empty()) origin += ":" + port;
  return origin;
}

}  // namespace sv::bridge
