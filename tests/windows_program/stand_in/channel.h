// The stand-in's line to the test: a loopback TCP connection to the port in
// STARVANE_STAND_IN_PORT. The stand-in reports what the companion asked of it, one JSON object a
// line; the test sends commands as lines "<verb> <argument as hex of its UTF-8>", which reach the
// UI thread as messages to the stand-in's own window, so on a later turn of the message loop, as
// a page's events do.
#pragma once

#include <winsock2.h>
// winsock2.h before windows.h, which would otherwise bring the old winsock.h
#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stand_in {

std::string utf8(const wchar_t* text);
std::wstring wide(std::string_view text);

// A report's member: `json` is the value as JSON (text() quotes, number() does not).
struct Field {
  std::string name;
  std::string json;
};
Field text(std::string name, std::string_view value);
Field number(std::string name, long long value);

// A command from the test; the message's LPARAM owns one, the receiver deletes it.
struct Command {
  std::string verb;
  std::string argument;
};

class Channel {
 public:
  // Connects once per process, if a test listens; commands go to `window` as `message`.
  static Channel& open(HWND window, UINT message);
  static Channel* current();
  void report(std::string_view event, std::vector<Field> fields = {});

 private:
  Channel() = default;
  void read_commands(HWND window, UINT message);

  SOCKET socket_ = INVALID_SOCKET;
  std::mutex writing_;
};

}  // namespace stand_in
