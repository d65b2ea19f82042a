#include "http/http_commands.h"

#include <string>

#include "bridge/args.h"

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
  ~RequestHandle() override { service_->cancel(exchange_); }
  const std::shared_ptr<Exchange>& exchange() const { return exchange_; }

 private:
  std::shared_ptr<HttpService> service_;
  std::shared_ptr<Exchange> exchange_;
};

// A response whose body is being read. Letting go of it stops the transfer.
class ResponseHandle final : public bridge::Resource {
 public:
  ResponseHandle(std::shared_ptr<HttpService> service, std::shared_ptr<Exchange> exchange)
      : service_(std::move(service)), exchange_(std::move(exchange)) {}
  ~ResponseHandle() override { service_->drop(exchange_); }
  const std::shared_ptr<Exchange>& exchange() const { return exchange_; }

 private:
  std::shared_ptr<HttpService> service_;
  std::shared_ptr<Exchange> exchange_;
};

Error invalid_rid(Rid rid) { return Fail("resource id " + std::to_string(rid) + " is invalid"); }

Json head_json(const ResponseHead& head, Rid rid) {
  Json headers = Json::array();
  for (const auto& [name, value] : head.headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", head.status},
              {"statusText", head.status_text},
              {"url", head.url},
              {"headers", std::move(headers)},
              {"rid", rid}};
}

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
  auto scope = std::make_shared<const Scope>(dispatcher.permissions().http_scope());

  dispatcher.add("plugin:http|fetch", [service, scope](const Caller& caller, const Json& args,
                                                       Respond respond) {
    auto config = bridge::object_arg(args, "clientConfig");
    if (!config) return respond(config.error());
    auto exchange = service->prepare(**config, caller.origin, scope);
    if (!exchange) return respond(exchange.error());
    Rid rid = caller.resources->add(std::make_shared<RequestHandle>(service, *exchange));
    respond(bridge::Payload(Json(rid)));
  });

  dispatcher.add(
      "plugin:http|fetch_send", [service](const Caller& caller, const Json& args, Respond respond) {
        Rid rid = 0;
        auto request = find_handle<RequestHandle>(caller, args, respond, rid);
        if (!request) return;
        std::weak_ptr<bridge::ResourceTable> table = caller.resources;
        std::weak_ptr<HttpService> owner = service;
        auto exchange = request->exchange();
        request.reset();
        auto sent = service->send(
            exchange, [table, owner, exchange, rid, respond](Result<ResponseHead> head) {
              auto resources = table.lock();
              // The request is spent either way; its handle goes.
              if (resources) resources->take<RequestHandle>(rid);
              if (!head) return respond(head.error());
              auto service = owner.lock();
              if (!resources || !service) return respond(canceled_error());
              Rid response = resources->add(std::make_shared<ResponseHandle>(service, exchange));
              respond(bridge::Payload(head_json(*head, response)));
            });
        if (sent) return;
        // A canceled request is spent; one already on its way stays with the send that owns it.
        if (exchange->canceled()) caller.resources->take<RequestHandle>(rid);
        respond(sent.error());
      });

  dispatcher.add("plugin:http|fetch_read_body", [service](const Caller& caller, const Json& args,
                                                          Respond respond) {
    Rid rid = 0;
    auto response = find_handle<ResponseHandle>(caller, args, respond, rid);
    if (!response) return;
    std::weak_ptr<bridge::ResourceTable> table = caller.resources;
    service->read(response->exchange(), [table, rid, respond](Result<BodyPiece> piece) {
      if (!piece) return respond(piece.error());
      if (piece->end) {
        // The body is complete: the response handle is dropped by the shell itself.
        if (auto resources = table.lock()) resources->take<ResponseHandle>(rid);
        return respond(bridge::Payload(Bytes{1}));
      }
      piece->bytes.push_back(0);
      respond(bridge::Payload(std::move(piece->bytes)));
    });
  });

  dispatcher.add("plugin:http|fetch_cancel",
                 [service](const Caller& caller, const Json& args, Respond respond) {
                   Rid rid = 0;
                   auto request = find_handle<RequestHandle>(caller, args, respond, rid);
                   if (!request) return;
                   service->cancel(request->exchange());
                   respond(bridge::Payload(Json()));
                 });

  dispatcher.add("plugin:http|fetch_cancel_body",
                 [](const Caller& caller, const Json& args, Respond respond) {
                   Rid rid = 0;
                   if (!find_handle<ResponseHandle>(caller, args, respond, rid)) return;
                   caller.resources->close(rid);
                   respond(bridge::Payload(Json()));
                 });
}

}  // namespace sv::http
