#include "channel.h"

#include <ws2tcpip.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace stand_in {
namespace {

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// "4869" gives "Hi". A bad digit fails with the pairs before it already in `out`, so a caller must
// drop `out` on false.
bool from_hex(std::string_view hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

Channel* g_channel = nullptr;

}  // namespace

std::string utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  // Length -1 makes the count include the terminating null: "ab" gives 3, and the string is made 2
  // long.
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
  if (bytes > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring wide(std::string_view text) {
  // The conversion fails on a length of 0, so empty text never reaches it.
  if (text.empty()) return {};
  const int units =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), units);
  return out;
}

Field text(std::string name, std::string_view value) { return {std::move(name), quote(value)}; }
Field number(std::string name, long long value) { return {std::move(name), std::to_string(value)}; }

Channel* Channel::current() { return g_channel; }

Channel& Channel::open(HWND window, UINT message) {
  // Later calls get the first channel whatever window and message they pass, and a failed
  // connection is not tried again.
  if (g_channel) return *g_channel;
  g_channel = new Channel();  // lives as long as the process, as the reader thread does
  const char* port = std::getenv("STARVANE_STAND_IN_PORT");
  WSADATA data;
  if (!port || ::WSAStartup(MAKEWORD(2, 2), &data) != 0) return *g_channel;
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(static_cast<u_short>(std::atoi(port)));
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (socket == INVALID_SOCKET ||
      ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (socket != INVALID_SOCKET) ::closesocket(socket);
    return *g_channel;
  }
  // Set before the thread starts, because read_commands() reads it without the lock.
  g_channel->socket_ = socket;
  std::thread([window, message] { g_channel->read_commands(window, message); }).detach();
  return *g_channel;
}

void Channel::report(std::string_view event, std::vector<Field> fields) {
  std::string line = "{\"event\":" + quote(event);
  for (const auto& field : fields) line += "," + quote(field.name) + ":" + field.json;
  line += "}\n";
  // Held until the whole line is sent, so that lines from two threads do not mix.
  std::lock_guard lock(writing_);
  if (socket_ == INVALID_SOCKET) return;
  for (std::size_t sent = 0; sent < line.size();) {
    const int wrote = ::send(socket_, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (wrote <= 0) return;
    sent += static_cast<std::size_t>(wrote);
  }
}

void Channel::read_commands(HWND window, UINT message) {
  // TCP keeps no line boundaries: after "post 4869\npo" one command goes out and "po" waits here
  // for the next bytes.
  std::string pending;
  char buffer[4096];
  while (true) {
    const int got = ::recv(socket_, buffer, sizeof(buffer), 0);
    if (got <= 0) return;  // the test is gone; the companion goes on without a page
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const std::size_t space = line.find(' ');
      auto command = std::make_unique<Command>();
      // With no space in the line, the whole line is the verb and the argument stays empty.
      command->verb = line.substr(0, space);
      if (space != std::string::npos &&
          !from_hex(std::string_view(line).substr(space + 1), command->argument)) {
        report("bad-command", {text("line", line)});
        continue;
      }
      if (::PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(command.get()))) {
        command.release();  // the window's procedure owns it now
      }
    }
  }
}

}  // namespace stand_in
