#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace sv::test {
namespace {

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
bool fill(int fd, std::string& buffer, std::size_t size) {
  char chunk[65536];
  while (buffer.size() < size) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

bool read_head(int fd, std::string& buffer, std::string& head) {
  while (true) {
    std::size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      return true;
    }
    if (!fill(fd, buffer, buffer.size() + 1)) return false;
  }
}

ServedRequest parse_head(const std::string& head) {
  ServedRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string_view start(head.data(), std::min(line_end, head.size()));
  std::size_t first = start.find(' ');
  std::size_t second = start.find(' ', first + 1);
  request.method = std::string(start.substr(0, first));
  request.target = std::string(start.substr(first + 1, second - first - 1));
  while (line_end != std::string::npos) {
    std::size_t next = head.find("\r\n", line_end + 2);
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

std::string status_line(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\n";
}

}  // namespace

std::vector<std::string> ServedRequest::values(std::string_view name) const {
  std::vector<std::string> found;
  for (const auto& [key, value] : headers) {
    if (key == name) found.push_back(value);
  }
  return found;
}

void ServerReply::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void ServerReply::send(int status, const HeaderPairs& headers, std::string_view body) {
  std::string head = status_line(status);
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
  if (!bodiless) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += "\r\n";
  if (!head_only_ && !bodiless) head += body;
  write(head);
}

void ServerReply::start_chunks(int status, const HeaderPairs& headers) {
  std::string head = status_line(status);
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "Transfer-Encoding: chunked\r\n\r\n";
  write(head);
}

void ServerReply::chunk(std::string_view data) {
  char size[32];
  int length = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  write(std::string_view(size, static_cast<std::size_t>(length)));
  write(data);
  write("\r\n");
}

void ServerReply::end_chunks() { write("0\r\n\r\n"); }

void ServerReply::hang_up() { ::shutdown(fd_, SHUT_RDWR); }

LoopbackServer::LoopbackServer(ServerHandler handler, std::string address)
    : handler_(std::move(handler)), address_(std::move(address)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = 0;
  if (::inet_pton(AF_INET, address_.c_str(), &where.sin_addr) != 1 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(listener_, 64) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot listen on " + address_);
  }
  socklen_t length = sizeof where;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length);
  port_ = ntohs(where.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  char stop = 0;
  (void)::write(wake_[1], &stop, 1);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& worker : workers_) worker.join();
  for (int fd : open_fds_) ::close(fd);
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + std::string(path);
}

std::vector<ServedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::accept_loop() {
  while (true) {
    pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents) return;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::lock_guard lock(mutex_);
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackServer::serve(int fd) {
  std::string buffer;
  std::string head;
  while (read_head(fd, buffer, head)) {
    ServedRequest request = parse_head(head);
    auto length = request.values("content-length");
    std::size_t size = length.empty() ? 0 : std::stoul(length.front());
    if (!fill(fd, buffer, size)) return;
    request.body = buffer.substr(0, size);
    buffer.erase(0, size);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    ServerReply reply(fd, request.method == "HEAD");
    handler_(request, reply);
  }
}

}  // namespace sv::test
