/*
 * Joins exchanges, which hold each request's state, to the engine that runs transfers on one
 * background thread. A request is first prepared into an exchange, then sent, read, and cancelled
 * or dropped. For these later steps the exchange changes its own state first and reports whether
 * the engine must act, so the engine is only called when a transfer may be affected.
 */
#include "http/http_service.h"

#include "http/curl_url.h"
#include "http/data_url.h"
#include "http/request_plan.h"
#include "http/transfer_engine.h"

namespace sv::http {

std::string http_user_agent(std::string_view version) {
  return "starvane-http/" + std::string(version);
}

Result<std::shared_ptr<HttpService>> HttpService::start(HttpOptions options) {
  // Opening the jar comes first, so a failure returns before any thread exists.
  auto jar = CookieJar::open(options.data_folder);
  if (!jar) return jar.error();
  auto engine = std::make_shared<TransferEngine>(std::move(*jar));
  return std::make_shared<HttpService>(Token{}, std::move(engine), std::move(options.user_agent));
}

// Token is private to the class, so only start() can construct a service, even though make_shared
// needs this constructor public.
HttpService::HttpService(Token, std::shared_ptr<TransferEngine> engine, std::string user_agent)
    : engine_(std::move(engine)), user_agent_(std::move(user_agent)) {
  // The thread shares ownership of the engine, so the engine outlives the loop however the
  // service goes away.
  thread_ = std::thread([engine = engine_] { engine->run(); });
}

HttpService::~HttpService() { shutdown(); }

void HttpService::shutdown() {
  std::lock_guard lock(thread_mutex_);
  // Stopping must precede the join, which would otherwise wait on a loop nobody told to end. On a
  // second call, such as the destructor after an explicit shutdown, the thread is no longer
  // joinable and nothing more happens.
  engine_->stop();
  if (!thread_.joinable()) return;
  // The last owner may let go from inside a transfer callback; the loop then ends on its own.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

Result<std::shared_ptr<Exchange>> HttpService::prepare(
    FetchRequest request, std::string_view origin,
    const std::shared_ptr<const Scope>& scope) const {
  std::string scheme = scheme_of(request.url);
  // The exchange is built with its head and body already known, so send() answers it without
  // involving the engine.
  if (scheme == "data") {
    auto data = decode_data_url(request.url);
    if (!data) return data.error();
    ResponseHead head{200, "OK", request.url, {{"content-type", data->media_type}}};
    return std::make_shared<Exchange>(std::move(head), std::move(data->body));
  }
  // Parsing here only yields a more precise error; a URL that parses but has no scheme is refused
  // just below.
  if (scheme.empty()) {
    auto parsed = parse_url(request.url);
    if (!parsed) return parsed.error();
  }
  if (scheme != "http" && scheme != "https") return Fail("scheme " + scheme + " not supported");
  auto plan = plan_request(std::move(request), PlanContext{origin, user_agent_, scope});
  if (!plan) return plan.error();
  return std::make_shared<Exchange>(std::move(*plan));
}

Status HttpService::send(const std::shared_ptr<Exchange>& exchange, HeadCallback on_head) {
  auto plan = exchange->begin_send(std::move(on_head));
  if (!plan) return plan.error();
  // An empty optional is success too: the head was known and `on_head` has already run.
  if (*plan) engine_->start(exchange, std::move(**plan));
  return Ok();
}

void HttpService::cancel(const std::shared_ptr<Exchange>& exchange) {
  if (exchange->cancel()) engine_->abort(exchange);
}

void HttpService::read(const std::shared_ptr<Exchange>& exchange, BodyCallback on_piece) {
  // A paused transfer does not restart by itself; taking a piece makes room, and the engine has to
  // be told.
  if (exchange->read(std::move(on_piece))) engine_->resume(exchange);
}

void HttpService::drop(const std::shared_ptr<Exchange>& exchange) {
  if (exchange->drop()) engine_->abort(exchange);
}

}  // namespace sv::http
