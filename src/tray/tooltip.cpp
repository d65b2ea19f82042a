#include "tray/tooltip.h"

namespace sv::tray {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Decoded {
  std::size_t length;  // bytes consumed; for a bad sequence, its longest well-formed prefix (>= 1)
  bool valid;
  std::size_t utf16_units;
};

bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

// One character at the start of `text`, following the well-formed byte sequences of Unicode
// (no overlongs, no surrogates, nothing above U+10FFFF).
Decoded decode_one(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {1, true, 1};

  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false, 1};
  }

  std::size_t i = 1;
  for (; i < length && i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (i == 1 ? !is_continuation(byte, low, high) : !is_continuation(byte)) break;
  }
  if (i < length) return {i, false, 1};
  return {length, true, length == 4 ? 2u : 1u};
}

}  // namespace

std::string cut_tooltip(std::string_view utf8, std::size_t max_utf16_units) {
  std::string out;
  std::size_t units = 0;
  while (!utf8.empty()) {
    const Decoded one = decode_one(utf8);
    if (units + one.utf16_units > max_utf16_units) break;
    units += one.utf16_units;
    if (one.valid) {
      out.append(utf8.substr(0, one.length));
    } else {
      out.append(kReplacement);
    }
    utf8.remove_prefix(one.length);
  }
  return out;
}

}  // namespace sv::tray
