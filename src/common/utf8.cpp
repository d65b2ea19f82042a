/*
 * Walks byte strings one UTF-8 character at a time. next_utf8 needs non-empty input and reports at
 * least one byte taken, so the loops in repair_utf8 and is_valid_utf8, which strip that many bytes
 * per turn, are sure to end.
 */
#include "common/utf8.h"

namespace sv {

Utf8Char next_utf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {1, true};

  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return {1, false};
  }

  std::size_t i = 1;
  for (; i < length && i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Only the second byte has a range that depends on the lead. E0 80 stops at i = 1, while E2 82
    // 41 stops at i = 2, so repair_utf8 writes one replacement for E2 82 and keeps the 41 as "A".
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) break;
  }
  if (i < length) return {i, false};
  return {length, true};
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    Utf8Char one = next_utf8(bytes);
    if (one.valid) {
      out.append(bytes.substr(0, one.length));
    } else {
      out.append(kReplacementCharacter);
    }
    bytes.remove_prefix(one.length);
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    Utf8Char one = next_utf8(bytes);
    if (!one.valid) return false;
    bytes.remove_prefix(one.length);
  }
  return true;
}

}  // namespace sv
