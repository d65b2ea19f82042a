// Every transfer of the process, driven by one thread around a libcurl multi handle. Other
// threads only post commands and wake it; the thread alone touches curl's transfer handles.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "http/cookie_jar.h"
#include "http/exchange.h"

namespace sv::http {

class TransferEngine {
 public:
  explicit TransferEngine(std::unique_ptr<CookieJar> jar);
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  // Puts a request on the network; its exchange hears of the head, the body and any failure.
  void start(std::shared_ptr<Exchange> exchange, RequestPlan plan);
  void resume(std::shared_ptr<Exchange> exchange);
  void abort(std::shared_ptr<Exchange> exchange);

  // The thread's loop: returns after stop(), having ended every transfer and saved the jar.
  void run();
  void stop();

 private:
  struct Transfer;

  bool post(std::function<void()> command);
  void run_commands();
  Status configure(Transfer& transfer);
  void add(std::unique_ptr<Transfer> transfer);
  void follow_redirect(Transfer& transfer);
  void collect_finished();
  void finish(Transfer& transfer, CURLcode result);
  void remove(Transfer& transfer);

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* transfer);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* transfer);
  bool on_head_complete(Transfer& transfer);

  std::unique_ptr<CookieJar> jar_;
  CurlMultiPtr multi_;
  std::mutex mutex_;
  std::deque<std::function<void()>> commands_;
  bool stopping_ = false;
  // Touched by the engine's thread only.
  std::map<const Exchange*, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace sv::http
