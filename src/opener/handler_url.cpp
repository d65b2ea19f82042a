/*
 * Escapes a URL in one pass, leaving '%' alone so that existing escapes are not encoded twice.
 */
#include "opener/handler_url.h"

namespace sv::opener {

std::string url_for_handler(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '"') {
      out += '%';
      // A quote, 0x22, comes out as "%22".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace sv::opener
