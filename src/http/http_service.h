// Outbound HTTP on the pages' behalf: prepares requests, runs them off the main thread and
// streams their responses back, with one cookie jar for the whole process.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "bridge/payload.h"
#include "http/exchange.h"
#include "http/scope.h"

namespace sv::http {

class TransferEngine;

struct HttpOptions {
  // The per-user data folder of the application; the cookie jar lives in it.
  std::filesystem::path data_folder;
  // Sent when a request names no User-Agent of its own; see http_user_agent.
  std::string user_agent;
};

// The User-Agent the companion's requests carry, naming the running version.
std::string http_user_agent(std::string_view version);

class HttpService {
 public:
  // Loads the cookie jar and starts the transfer thread.
  static Result<std::shared_ptr<HttpService>> start(HttpOptions options);

 private:
  struct Token {
    explicit Token() = default;
  };

 public:
  HttpService(Token, std::shared_ptr<TransferEngine> engine, std::string user_agent);
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // Checks a request and prepares it; nothing goes on the network yet.
  Result<std::shared_ptr<Exchange>> prepare(FetchRequest request, std::string_view origin,
                                            const std::shared_ptr<const Scope>& scope) const;
  // Fails at once, without calling `on_head`, when the request cannot be sent.
  Status send(const std::shared_ptr<Exchange>& exchange, HeadCallback on_head);
  void cancel(const std::shared_ptr<Exchange>& exchange);
  void read(const std::shared_ptr<Exchange>& exchange, BodyCallback on_piece);
  void drop(const std::shared_ptr<Exchange>& exchange);

  // Ends every transfer and writes the cookie jar; later sends fail. Run at exit.
  void shutdown();

 private:
  std::shared_ptr<TransferEngine> engine_;
  std::string user_agent_;
  std::mutex thread_mutex_;
  std::thread thread_;
};

}  // namespace sv::http
