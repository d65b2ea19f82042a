// Fuzz target: data: URLs from the page. Decoding answers with a body or a failure, and bytes
// encoded either way (base64 or percent escapes) come back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/data_url.h"

namespace {

using sv::http::decode_data_url;

// Written out here rather than taken from the bridge, so the decoder is checked against an
// independent encoder.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Takes whole groups of three and leaves i at the remainder: 5 bytes make one group and leave 2.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 |
                      static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                      static_cast<std::uint8_t>(bytes[i + 2]);
    // Cuts the 24 bits into four indices from the top: "Man" is 0x4D616E, giving 19, 22, 5 and 46,
    // or "TWFu".
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  // One byte left gives two characters and two pads, "M" to "TQ=="; two give three and one, "Ma"
  // to "TWE=".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string percent_encoded(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that c >> 4 stays within 0 to 15; a negative char would index before kHex.
  for (unsigned char c : bytes) {
    // Letters are escaped too, "A" as "%41", so every byte value goes through the escape reader.
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

void expect_round_trip(const std::string& url, std::string_view bytes) {
  auto decoded = decode_data_url(url);
  if (!decoded.ok() || decoded->media_type != "application/octet-stream" ||
      std::string_view(reinterpret_cast<const char*>(decoded->body.data()), decoded->body.size()) !=
          bytes) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = decode_data_url(text); decoded.ok()) {
    // A URL may leave its media type out, but an accepted one must still come back with some type.
    if (decoded->media_type.empty()) __builtin_trap();
  }
  expect_round_trip("data:application/octet-stream;base64," + base64(text), text);
  expect_round_trip("data:application/octet-stream," + percent_encoded(text), text);
  return 0;
}
