/*
 * Holds the character and name rules that header checks elsewhere rely on, and repairs header
 * bytes into UTF-8 text. The checks are pure functions over string views and share no state. Names
 * compare without regard to case throughout, through one helper.
 */
#include "http/header_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/utf8.h"

namespace sv::http {
namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  // The size test must come first: this form of std::equal reads as many characters from `b` as
  // `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter because tolower is undefined for negative values, which a byte above
           // 0x7f can be as a plain char.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_token(std::string_view text) {
  constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](unsigned char c) {
    return std::isalnum(c) || kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool is_valid_header_value(std::string_view value) {
  // Refusing CR and LF keeps a value from starting a header line of its own. Bytes from 0x80 up
  // pass.
  return std::none_of(value.begin(), value.end(),
                      [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

bool is_reserved_request_header(std::string_view name) {
  constexpr auto kReserved = std::to_array<std::string_view>({
      "accept-charset",
      "accept-encoding",
      "access-control-request-headers",
      "access-control-request-method",
      "connection",
      "content-length",
      "cookie",
      "date",
      "dnt",
      "expect",
      "host",
      "origin",
      "referer",
      "set-cookie",
      "te",
      "trailer",
      "transfer-encoding",
      "upgrade",
      "via",
  });
  // The prefixes cover whole families, so "Proxy-Authorization" and "sec-fetch-mode" match without
  // being listed.
  return starts_with_ci(name, "proxy-") || starts_with_ci(name, "sec-") ||
         std::any_of(kReserved.begin(), kReserved.end(),
                     [&](std::string_view reserved) { return iequals(name, reserved); });
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a starting size: a stray byte grows from one byte to the three of U+FFFD.
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    Utf8Char one = next_utf8(bytes);
    std::size_t length = one.length;
    if (!one.valid) {
      // Byte by byte: each stray byte of a header shows as one replacement character.
      out += kReplacementCharacter;
      // Stepping one byte gives the next byte its own chance to start a character. A lone E2 82,
      // cut off before its third byte, gives two replacement characters.
      length = 1;
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace sv::http
