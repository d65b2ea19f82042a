#include "bridge/endpoint.h"

#include <curl/curl.h>
#include <sodium.h>

#include <atomic>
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

Endpoint::Endpoint(const Dispatcher& dispatcher, Settings settings)
    : dispatcher_(dispatcher),
      settings_(std::move(settings)),
      token_(random_token()),
      channels_(std::make_shared<Channels>()) {}

Endpoint::~Endpoint() { resources_->clear(); }

Result<std::string> Endpoint::page_script() const {
  return compose_page_script(assets::page_scripts(),
                             {settings_.handler, settings_.local_origin, token_, settings_.label,
                              settings_.notification_permission});
}

void Endpoint::connect(std::shared_ptr<Transport> transport) {
  channels_->connect(std::move(transport));
}

void Endpoint::page_changed() { resources_->clear(); }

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

void Endpoint::receive(Call call, std::string_view page_uri, SendReply send) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Respond respond = [send = std::move(send), answered](Reply reply) {
    if (answered->exchange(true)) return;
    Result<WireReply> encoded = reply ? Result<WireReply>(encode_reply(std::move(*reply)))
                                      : Result<WireReply>(reply.error());
    platform::run_on_main(
        [send, encoded = std::move(encoded)]() mutable { send(std::move(encoded)); });
  };
  if (!call.text)
    return respond(Fail(Errc::invalid_argument, "malformed call: expected the call as JSON text"));
  // Who calls is settled before the call is read: a caller that is refused anyway never gets the
  // main thread to parse what it sent.
  auto head = read_call_head(*call.text);
  if (!head) return respond(head.error());
  Caller caller{settings_.label, caller_origin(page_uri, head->token), resources_, channels_};
  if (!dispatcher_.permissions().trusts(caller))
    return respond(dispatcher_.refuse_untrusted(head->command));
  auto envelope = parse_envelope(*call.text);
  if (!envelope) return respond(envelope.error());
  if (call.body) caller.body = std::make_shared<Bytes>(std::move(*call.body));
  dispatcher_.dispatch(*envelope, caller, std::move(respond));
}

WireReply encode_reply(Payload payload) {
  if (auto* bytes = std::get_if<Bytes>(&payload)) return std::move(*bytes);
  return "j" + std::get<Json>(payload).dump(-1, ' ', false, Json::error_handler_t::replace);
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
