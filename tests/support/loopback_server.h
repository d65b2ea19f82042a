// A small real HTTP/1.1 server on a loopback address, for tests that need the wire.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace sv::test {

// A socket: the descriptor on POSIX systems, Winsock's SOCKET on Windows.
#ifdef _WIN32
using SocketHandle = std::uintptr_t;
#else
using SocketHandle = int;
#endif

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct ServedRequest {
  std::string method;
  std::string target;
  // Names in lower case, in the order they arrived, repeats kept.
  HeaderPairs headers;
  std::string body;

  std::vector<std::string> values(std::string_view name) const;
};

// The server's side of one request; the handler answers through it.
class ServerReply {
 public:
  // Answers to HEAD carry the head only, whatever body the handler gives.
  ServerReply(SocketHandle socket, bool head_only) : socket_(socket), head_only_(head_only) {}
  // A complete response with a Content-Length.
  void send(int status, const HeaderPairs& headers, std::string_view body = {});
  // A head announcing a body of `length` bytes, of which only `body` follows: for clients that
  // must judge a body by its announced size before it arrives.
  void send_announced(int status, const HeaderPairs& headers, std::uint64_t length,
                      std::string_view body = {});
  // A response whose body follows in chunks.
  void start_chunks(int status, const HeaderPairs& headers);
  void chunk(std::string_view data);
  void end_chunks();
  // Ends the connection at once, whatever the response still owed.
  void hang_up();

 private:
  void write(std::string_view data);
  SocketHandle socket_;
  bool head_only_;
};

using ServerHandler = std::function<void(const ServedRequest&, ServerReply&)>;

class LoopbackServer {
 public:
  // Listens on `address` (127.0.0.1, 127.0.0.2, ...) at a port the system picks.
  explicit LoopbackServer(ServerHandler handler, std::string address = "127.0.0.1");
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://<address>:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;
  std::vector<ServedRequest> requests() const;
  int connections() const { return connections_.load(); }

 private:
  void accept_loop();
  void serve(SocketHandle socket);

  ServerHandler handler_;
  std::string address_;
  SocketHandle listener_;
  std::atomic<bool> stopping_{false};
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<ServedRequest> requests_;
  std::vector<SocketHandle> open_sockets_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace sv::test
