// Fuzz target: header names and values, as pages send them and as servers answer with them.
// Whatever the bytes, the page gets valid UTF-8, and text that already was UTF-8 unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "http/header_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sv::http;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text = to_utf8_lossy(bytes);
  if (!sv::is_valid_utf8(text)) __builtin_trap();
  if (sv::is_valid_utf8(bytes) && text != bytes) __builtin_trap();

  // A value that passes the check carries no line break, so it cannot start a header of its own.
  if (is_valid_header_value(bytes) && bytes.find_first_of("\r\n") != std::string_view::npos) {
    __builtin_trap();
  }
  std::size_t colon = bytes.find(':');
  std::string_view name = bytes.substr(0, colon);
  if (is_token(name) && name.find_first_of(" \t\r\n:") != std::string_view::npos) {
    __builtin_trap();
  }
  (void)is_reserved_request_header(name);
  (void)iequals(name, bytes.substr(colon == std::string_view::npos ? bytes.size() : colon));
  return 0;
}
