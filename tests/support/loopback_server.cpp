/*
 * Serves HTTP/1.1 over real sockets, with one acceptor thread and one worker thread per
 * connection. Each worker reads a request, records it and lets the handler answer through a
 * ServerReply before it reads the next from the same socket. The accepted sockets stay open until
 * the server is destroyed, even when their worker has finished. Destruction stops the acceptor
 * first, then wakes and joins the workers, and closes the listener last.
 */
#include "support/loopback_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <stdexcept>

namespace sv::test {
namespace {

#ifdef _WIN32
using SocketLength = int;
const SocketHandle kNoSocket = INVALID_SOCKET;
constexpr int kNoSignal = 0;  // Winsock raises no signal on a closed connection
constexpr int kShutBoth = SD_BOTH;

struct Winsock {
  Winsock() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
};
// Built during static initialization, so Winsock is up before a test makes its first socket.
const Winsock g_winsock;

SocketHandle make_socket() { return ::socket(AF_INET, SOCK_STREAM, 0); }
SocketHandle accept_one(SocketHandle listener) { return ::accept(listener, nullptr, nullptr); }
void close_socket(SocketHandle socket) { ::closesocket(socket); }
// Under Wine a shutdown does not wake a thread blocked reading the socket; closing it does.
void wake_reader(SocketHandle socket) { ::closesocket(socket); }
// Tells the destructor that waking has already closed the sockets, so that it does not close them
// twice.
constexpr bool kWakingCloses = true;
#else
using SocketLength = socklen_t;
constexpr SocketHandle kNoSocket = -1;
// Without this flag a write to a connection the client has closed raises SIGPIPE, which by default
// ends the process.
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kShutBoth = SHUT_RDWR;

// Not inherited by the programs tests start.
SocketHandle make_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
SocketHandle accept_one(SocketHandle listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
void close_socket(SocketHandle socket) { ::close(socket); }
void wake_reader(SocketHandle socket) { ::shutdown(socket, SHUT_RDWR); }
constexpr bool kWakingCloses = false;
#endif

long receive(SocketHandle socket, char* buffer, std::size_t size) {
  // Winsock takes the length as an int, hence the cap. A short read is fine, as fill loops.
  return ::recv(socket, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}

long transmit(SocketHandle socket, std::string_view data) {
  return ::send(socket, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX)),
                kNoSignal);
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Reads until `buffer` holds at least `size` bytes; false on end of stream.
bool fill(SocketHandle socket, std::string& buffer, std::size_t size) {
  char chunk[65536];
  while (buffer.size() < size) {
    long got = receive(socket, chunk, sizeof chunk);
    if (got <= 0) return false;
    // This may take in more than was asked for; the surplus stays in the buffer for the body or
    // the next request.
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// Moves the head, without its closing blank line, out of the buffer and leaves what follows it
// there.
bool read_head(SocketHandle socket, std::string& buffer, std::string& head) {
  while (true) {
    std::size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      return true;
    }
    // One byte more than is held means "whatever comes next". The search then starts over, since
    // the separator may be split between two reads.
    if (!fill(socket, buffer, buffer.size() + 1)) return false;
  }
}

ServedRequest parse_head(const std::string& head) {
  ServedRequest request;
  std::size_t line_end = head.find("\r\n");
  // A head without header lines has no line break, so the minimum takes it whole.
  std::string_view start(head.data(), std::min(line_end, head.size()));
  std::size_t first = start.find(' ');
  std::size_t second = start.find(' ', first + 1);
  request.method = std::string(start.substr(0, first));
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4:
  // "/a".
  request.target = std::string(start.substr(first + 1, second - first - 1));
  while (line_end != std::string::npos) {
    std::size_t next = head.find("\r\n", line_end + 2);
    // The line starts after the break's two characters and runs to the next break, or to the end
    // of the head for the last header.
    std::string_view line(head.data() + line_end + 2,
                          (next == std::string::npos ? head.size() : next) - line_end - 2);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      request.headers.emplace_back(lower(line.substr(0, colon)),
                                   std::string(trim(line.substr(colon + 1))));
    }
    line_end = next;
  }
  return request;
}

// The status line and the handler's headers, still open for more.
std::string head_of(int status, const HeaderPairs& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " Whatever\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  return head;
}

}  // namespace

std::vector<std::string> ServedRequest::values(std::string_view name) const {
  std::vector<std::string> found;
  for (const auto& [key, value] : headers) {
    // An exact comparison with names stored in lower case, so `name` must be in lower case too.
    if (key == name) found.push_back(value);
  }
  return found;
}

void ServerReply::write(std::string_view data) {
  while (!data.empty()) {
    long sent = transmit(socket_, data);
    // When the connection is gone the rest is dropped silently, so a handler gets no sign of it.
    if (sent <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void ServerReply::send(int status, const HeaderPairs& headers, std::string_view body) {
  std::string head = head_of(status, headers);
  // HTTP gives these statuses no body; a client would take bytes sent after the head for the start
  // of the next response.
  bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
  // An answer to HEAD still announces the length of the body it leaves out.
  if (!bodiless) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += "\r\n";
  if (!head_only_ && !bodiless) head += body;
  write(head);
}

void ServerReply::send_announced(int status, const HeaderPairs& headers, std::uint64_t length,
                                 std::string_view body) {
  std::string head = head_of(status, headers);
  head += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  write(head);
  write(body);
}

void ServerReply::start_chunks(int status, const HeaderPairs& headers) {
  std::string head = head_of(status, headers);
  head += "Transfer-Encoding: chunked\r\n\r\n";
  write(head);
}

// The size goes out in hexadecimal: 26 bytes are announced as "1a". Empty data would write the
// same bytes as end_chunks and so end the body.
void ServerReply::chunk(std::string_view data) {
  char size[32];
  int length = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  write(std::string_view(size, static_cast<std::size_t>(length)));
  write(data);
  write("\r\n");
}

void ServerReply::end_chunks() { write("0\r\n\r\n"); }

// Shuts the connection down without closing the handle, which the worker still reads and the
// server still lists.
void ServerReply::hang_up() { ::shutdown(socket_, kShutBoth); }

LoopbackServer::LoopbackServer(ServerHandler handler, std::string address)
    : handler_(std::move(handler)), address_(std::move(address)) {
  listener_ = make_socket();
  if (listener_ == kNoSocket) throw std::runtime_error("cannot make a socket");
#ifndef _WIN32
  // On Windows the same option would let another program take the port over.
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = 0;
  if (::inet_pton(AF_INET, address_.c_str(), &where.sin_addr) != 1 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(listener_, 64) != 0) {
    // The destructor does not run when the constructor throws, so the listener is closed here.
    close_socket(listener_);
    throw std::runtime_error("cannot listen on " + address_);
  }
  // Port 0 left the choice to the system; getsockname writes the chosen port back into `where`.
  SocketLength length = sizeof where;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length);
  port_ = ntohs(where.sin_port);
  // Started last, when the listener is ready and nothing after it can throw with the thread
  // running.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  // A connection of our own wakes the acceptor, which then sees it is to stop.
  stopping_ = true;
  SocketHandle waker = make_socket();
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port_);
  ::inet_pton(AF_INET, address_.c_str(), &where.sin_addr);
  ::connect(waker, reinterpret_cast<sockaddr*>(&where), sizeof where);
  // From here on no socket or worker is added, so the loops below see them all.
  acceptor_.join();
  close_socket(waker);
  {
    std::lock_guard lock(mutex_);
    for (SocketHandle socket : open_sockets_) wake_reader(socket);
  }
  // The mutex is released by now: a worker may still need it to record a request, and joining
  // while holding it would deadlock.
  for (auto& worker : workers_) worker.join();
  if (!kWakingCloses) {
    // Closed only after the workers have ended, so none can read from a descriptor number that has
    // been reused.
    for (SocketHandle socket : open_sockets_) close_socket(socket);
  }
  close_socket(listener_);
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + std::string(path);
}

std::vector<ServedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  // A copy, so the caller can go through it while workers add more.
  return requests_;
}

void LoopbackServer::accept_loop() {
  while (true) {
    SocketHandle socket = accept_one(listener_);
    // Checked before the socket itself, as the connection accepted now may be the destructor's
    // own.
    if (stopping_) {
      if (socket != kNoSocket) close_socket(socket);
      return;
    }
    if (socket == kNoSocket) continue;
    ++connections_;
    // Sends small writes at once, such as the three that make up a chunk, instead of holding them
    // back to be merged.
    int yes = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
    std::lock_guard lock(mutex_);
    open_sockets_.push_back(socket);
    workers_.emplace_back([this, socket] { serve(socket); });
  }
}

void LoopbackServer::serve(SocketHandle socket) {
  std::string buffer;
  std::string head;
  while (read_head(socket, buffer, head)) {
    ServedRequest request = parse_head(head);
    auto length = request.values("content-length");
    std::size_t size = length.empty() ? 0 : std::stoul(length.front());
    // A request cut off within its body is neither recorded nor answered.
    if (!fill(socket, buffer, size)) return;
    request.body = buffer.substr(0, size);
    // Whatever follows the body is the start of the next request and stays.
    buffer.erase(0, size);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so a test that has its reply also finds the request in
      // requests().
      requests_.push_back(request);
    }
    ServerReply reply(socket, request.method == "HEAD");
    // Called without the mutex, so handlers for different connections can run at the same time and
    // must guard any state they share.
    handler_(request, reply);
  }
}

}  // namespace sv::test
