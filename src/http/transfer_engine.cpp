#include "http/transfer_engine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>

#include "common/text.h"
#include "http/curl_url.h"
#include "http/header_rules.h"
#include "http/reason_phrase.h"

namespace sv::http {
namespace {

constexpr long kMaxHostConnections = 6;
constexpr long kStalledBytesPerSecond = 1;
constexpr long kStalledSeconds = 60;
constexpr int kIdleWaitMs = 60'000;

}  // namespace

struct TransferEngine::Transfer {
  TransferEngine* engine = nullptr;
  std::shared_ptr<Exchange> exchange;
  RequestPlan plan;
  int redirects = 0;
  CurlEasyPtr easy;
  CurlSlistPtr header_lines;
  std::array<char, CURL_ERROR_SIZE> error{};

  // The response of the current hop, as its head comes in.
  int status = 0;
  HeaderList headers;
  bool sets_cookies = false;
  bool head_delivered = false;
  // Set when this hop ends in a redirect that is to be followed.
  CurlUrlPtr next_hop;
  // Set when this hop was stopped on purpose, with the text the page sees.
  std::optional<std::string> failure;
};

namespace {

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t";
  std::size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

// "HTTP/1.1 204 No Content" and "HTTP/2 204" alike.
int parse_status(std::string_view line) {
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view code = line.substr(space + 1, 3);
  int status = 0;
  auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), status);
  return ec == std::errc() && end == code.data() + code.size() ? status : 0;
}

const std::string* find_header(const HeaderList& headers, std::string_view name) {
  auto it = std::find_if(headers.begin(), headers.end(),
                         [&](const auto& header) { return header.first == name; });
  return it == headers.end() ? nullptr : &it->second;
}

void erase_headers(HeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& header) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return iequals(header.first, name); });
  });
}

bool same_origin(const CURLU* a, const CURLU* b) {
  auto left = url_parts(a);
  auto right = url_parts(b);
  return left && right && left->scheme == right->scheme && left->host == right->host &&
         left->port == right->port;
}

Result<CurlSlistPtr> header_list(const RequestPlan& plan) {
  CurlSlistPtr list;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
  };
  bool ok = true;
  for (const auto& [name, value] : plan.headers) {
    // "Name:" alone tells curl to leave a header out; "Name;" sends it empty.
    ok = ok && append(value.empty() ? name + ";" : name + ": " + value);
  }
  // Headers curl would otherwise add by itself: a 100-continue round trip for large bodies and a
  // form content type for bodies the page did not type.
  ok = ok && append("Expect:");
  bool typed = std::any_of(plan.headers.begin(), plan.headers.end(), [](const auto& header) {
    return iequals(header.first, "content-type");
  });
  if (plan.body && !typed) ok = ok && append("Content-Type:");
  if (!ok) return Fail("out of memory");
  return list;
}

}  // namespace

TransferEngine::TransferEngine(std::unique_ptr<CookieJar> jar)
    : jar_(std::move(jar)), multi_(curl_multi_init()) {
  // A hung host gets a few connections; further requests to it queue inside curl.
  curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
}

TransferEngine::~TransferEngine() = default;

void TransferEngine::start(std::shared_ptr<Exchange> exchange, RequestPlan plan) {
  // std::function wants a copyable command; the plan owns move-only curl handles.
  auto shared_plan = std::make_shared<RequestPlan>(std::move(plan));
  bool posted = post([this, exchange, shared_plan] {
    auto transfer = std::make_unique<Transfer>();
    transfer->engine = this;
    transfer->exchange = exchange;
    transfer->plan = std::move(*shared_plan);
    if (auto ready = configure(*transfer); !ready) {
      exchange->fail(ready.error());
      return;
    }
    add(std::move(transfer));
  });
  if (!posted) exchange->fail(canceled_error());
}

void TransferEngine::resume(std::shared_ptr<Exchange> exchange) {
  post([this, exchange] {
    auto it = transfers_.find(exchange.get());
    if (it != transfers_.end()) curl_easy_pause(it->second->easy.get(), CURLPAUSE_CONT);
  });
}

void TransferEngine::abort(std::shared_ptr<Exchange> exchange) {
  post([this, exchange] {
    auto it = transfers_.find(exchange.get());
    if (it != transfers_.end()) remove(*it->second);
  });
}

void TransferEngine::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_.get());
}

bool TransferEngine::post(std::function<void()> command) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    commands_.push_back(std::move(command));
  }
  curl_multi_wakeup(multi_.get());
  return true;
}

void TransferEngine::run_commands() {
  std::deque<std::function<void()>> commands;
  {
    std::lock_guard lock(mutex_);
    commands.swap(commands_);
  }
  for (auto& command : commands) command();
}

void TransferEngine::run() {
  while (true) {
    run_commands();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    collect_finished();
    // Reads waiting on a body get everything that arrived during this pass as one piece.
    for (auto& [exchange, transfer] : transfers_) {
      if (transfer->exchange->serve()) curl_easy_pause(transfer->easy.get(), CURLPAUSE_CONT);
    }
    // curl shortens the wait to its own next deadline, and every command wakes it: nothing else
    // needs this thread, so an idle client sleeps instead of waking once a second.
    curl_multi_poll(multi_.get(), nullptr, 0, kIdleWaitMs, nullptr);
  }
  run_commands();
  while (!transfers_.empty()) {
    auto exchange = transfers_.begin()->second->exchange;
    remove(*transfers_.begin()->second);
    exchange->fail(canceled_error());
  }
  // The jar is written at exit whatever happened before; a failure leaves the last good file.
  (void)jar_->save();
}

Status TransferEngine::configure(Transfer& transfer) {
  transfer.easy.reset(curl_easy_init());
  auto lines = header_list(transfer.plan);
  if (!transfer.easy || !lines) return Fail("out of memory");
  transfer.header_lines = std::move(*lines);
  transfer.error[0] = '\0';
  CURL* easy = transfer.easy.get();
  const RequestPlan& plan = transfer.plan;

  // The very handle the scope approved is the one curl connects with.
  curl_easy_setopt(easy, CURLOPT_CURLU, plan.url.get());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one checked hop at a time.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error.data());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TransferEngine::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TransferEngine::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // A transfer that moves next to nothing for a minute is dead; a paused one is not measured.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kStalledBytesPerSecond);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.header_lines.get());
  jar_->attach(easy);

  if (iequals(plan.method, "HEAD")) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (plan.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(plan.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, plan.body->data());
    if (plan.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, plan.method.c_str());
  } else if (plan.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, plan.method.c_str());
  }
  if (plan.connect_timeout_ms) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, *plan.connect_timeout_ms);
  }
  auto parts = url_parts(plan.url.get());
  if (const ProxyServer* proxy = parts ? plan.proxy.for_scheme(parts->scheme) : nullptr) {
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy->url.c_str());
    if (!proxy->no_proxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy->no_proxy.c_str());
    if (proxy->username) {
      curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy->username->c_str());
      curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy->password.value_or("").c_str());
    }
  }
  return Ok();
}

void TransferEngine::add(std::unique_ptr<Transfer> transfer) {
  if (curl_multi_add_handle(multi_.get(), transfer->easy.get()) != CURLM_OK) {
    transfer->exchange->fail(Fail("cannot start the request"));
    return;
  }
  const Exchange* key = transfer->exchange.get();
  transfers_[key] = std::move(transfer);
}

void TransferEngine::remove(Transfer& transfer) {
  curl_multi_remove_handle(multi_.get(), transfer.easy.get());
  transfers_.erase(transfer.exchange.get());
}

void TransferEngine::collect_finished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* transfer = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
    finish(*transfer, message->data.result);
  }
}

void TransferEngine::finish(Transfer& transfer, CURLcode result) {
  // A request canceled meanwhile goes no further.
  if (transfer.next_hop && !transfer.exchange->canceled()) {
    follow_redirect(transfer);
    return;
  }
  auto exchange = transfer.exchange;
  std::optional<std::string> failure = transfer.failure;
  if (!failure && result != CURLE_OK) {
    failure = transfer.error[0] != '\0' ? transfer.error.data() : curl_easy_strerror(result);
  }
  if (!failure && !transfer.head_delivered) failure = "the server sent no response";
  remove(transfer);
  if (failure) {
    exchange->fail(Fail(std::move(*failure)));
  } else {
    exchange->finish();
  }
}

void TransferEngine::follow_redirect(Transfer& transfer) {
  curl_multi_remove_handle(multi_.get(), transfer.easy.get());
  transfer.easy.reset();
  RequestPlan& plan = transfer.plan;
  // What browsers do: 303 turns any method but HEAD into GET, and 301/302 turn POST into GET.
  bool to_get = (transfer.status == 303 && plan.method != "GET" && plan.method != "HEAD") ||
                ((transfer.status == 301 || transfer.status == 302) && plan.method == "POST");
  if (to_get) {
    plan.method = "GET";
    plan.body.reset();
    erase_headers(plan.headers, {"content-type", "content-length", "content-encoding",
                                 "content-language", "content-location"});
  }
  // Credentials meant for one server are not handed to another.
  if (!same_origin(plan.url.get(), transfer.next_hop.get())) {
    erase_headers(plan.headers, {"authorization"});
  }
  plan.url = std::move(transfer.next_hop);
  ++transfer.redirects;
  transfer.status = 0;
  transfer.headers.clear();
  transfer.sets_cookies = false;
  transfer.failure.reset();

  auto exchange = transfer.exchange;
  Status ready = configure(transfer);
  if (!ready || curl_multi_add_handle(multi_.get(), transfer.easy.get()) != CURLM_OK) {
    transfers_.erase(exchange.get());
    exchange->fail(ready ? Fail("cannot follow the redirect") : ready.error());
  }
}

std::size_t TransferEngine::on_header(char* data, std::size_t size, std::size_t count,
                                      void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  std::size_t total = size * count;
  std::string_view line(data, total);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Trailers after the body are not part of the head the page has already seen.
  if (transfer.head_delivered) return total;

  if (line.starts_with("HTTP/")) {
    transfer.status = parse_status(line);
    transfer.headers.clear();
    transfer.sets_cookies = false;
  } else if (line.empty()) {
    // Interim 1xx answers are followed by the real one.
    if (transfer.status >= 100 && transfer.status < 200) return total;
    return transfer.engine->on_head_complete(transfer) ? total : 0;
  } else if ((line.front() == ' ' || line.front() == '\t') && !transfer.headers.empty()) {
    // An obsolete folded line continues the previous header.
    transfer.headers.back().second += ' ';
    transfer.headers.back().second += trim(line);
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string name = ascii_lower(trim(line.substr(0, colon)));
    if (name == "set-cookie") transfer.sets_cookies = true;
    transfer.headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
  }
  return total;
}

std::size_t TransferEngine::on_body(char* data, std::size_t size, std::size_t count,
                                    void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  return transfer.exchange->accept_body(data, size * count);
}

// Returning false stops the hop: it is either followed elsewhere or refused.
bool TransferEngine::on_head_complete(Transfer& transfer) {
  // curl has stored the cookies of every header line by now; the file gets them before the page
  // sees the response. A failed write keeps the jar in memory for the next save.
  if (transfer.sets_cookies) (void)jar_->save();

  const RequestPlan& plan = transfer.plan;
  const std::string* location = find_header(transfer.headers, "location");
  if (is_redirect(transfer.status) && plan.max_redirects > 0 && location && !location->empty()) {
    if (transfer.redirects >= plan.max_redirects) {
      transfer.failure = curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS);
      return false;
    }
    auto next = resolve_url(plan.url.get(), *location);
    if (!next) {
      transfer.failure = next.error().message;
      return false;
    }
    if (!plan.scope->allows(next->get())) {
      transfer.failure = std::string(kOutOfScope) + url_text(next->get());
      return false;
    }
    transfer.next_hop = std::move(*next);
    return false;
  }

  ResponseHead head;
  head.status = transfer.status;
  head.status_text = std::string(reason_phrase(transfer.status));
  head.url = url_text(plan.url.get());
  head.headers.reserve(transfer.headers.size());
  for (const auto& [name, value] : transfer.headers) {
    head.headers.emplace_back(to_utf8_lossy(name), to_utf8_lossy(value));
  }
  transfer.head_delivered = true;
  return transfer.exchange->deliver_head(std::move(head));
}

}  // namespace sv::http
