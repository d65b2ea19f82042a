/*
 * Turns a data: URL into a media type and its body bytes. decode_data_url cuts the text at the
 * first colon, the fragment and the first comma, then percent-decodes what follows the comma. Only
 * if the media type ends in the base64 marker is that result decoded once more. A media type not
 * shaped like type/subtype is replaced by a default rather than refused, so errors come from a
 * missing colon or comma or from bad base64.
 */
#include "http/data_url.h"

#include <cctype>
#include <optional>

#include "http/header_rules.h"

namespace sv::http {
namespace {

constexpr std::string_view kWhitespace = " \t\n\r\f";

std::string_view trim(std::string_view text, std::string_view chars) {
  std::size_t start = text.find_first_not_of(chars);
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(chars);
  return text.substr(start, end - start + 1);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' that does not start a valid escape stays as it is.
bridge::Bytes percent_decode(std::string_view text) {
  bridge::Bytes out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound keeps both digits inside the text, so a trailing "%4" is copied as it stands,
    // while "%41" gives 4 * 16 + 1 = 65.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(
          static_cast<std::uint8_t>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(static_cast<std::uint8_t>(text[i]));
    }
  }
  return out;
}

int base64_value(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The forgiving variant: whitespace is skipped, padding is optional and the spare low bits of the
// last group are discarded unchecked. Strict decoders (libsodium's among them) refuse inputs that
// browsers accept here, hence this one.
std::optional<bridge::Bytes> forgiving_base64(const bridge::Bytes& input) {
  std::string data;
  for (std::uint8_t c : input) {
    if (kWhitespace.find(static_cast<char>(c)) == std::string_view::npos) data.push_back(c);
  }
  // Padding is dropped only when it completes a group of four: "QQ==" becomes "QQ", but "QQ="
  // keeps its "=", which base64_value then refuses.
  if (data.size() % 4 == 0) {
    for (int i = 0; i < 2 && !data.empty() && data.back() == '='; ++i) data.pop_back();
  }
  // One character left over carries 6 bits, too few for a byte.
  if (data.size() % 4 == 1) return std::nullopt;
  bridge::Bytes out;
  out.reserve(data.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : data) {
    int value = base64_value(c);
    if (value < 0) return std::nullopt;
    // For "QQ" (16, 16) the buffer holds 16, then 16 * 64 + 16 = 1040 with 12 bits; shifting right
    // by 4 gives the byte 65, and the mask keeps the low 4 bits for a next character.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  return out;
}

// "...;base64" at the end of the media type, with optional spaces before the keyword.
bool strip_base64_marker(std::string& media_type) {
  constexpr std::string_view kMarker = "base64";
  if (media_type.size() < kMarker.size() ||
      !iequals(std::string_view(media_type).substr(media_type.size() - kMarker.size()), kMarker)) {
    return false;
  }
  std::string_view rest =
      std::string_view(media_type).substr(0, media_type.size() - kMarker.size());
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  // Without the semicolon the word is not a marker, and media_type stays untouched.
  if (rest.empty() || rest.back() != ';') return false;
  rest.remove_suffix(1);
  media_type = std::string(trim(rest, " "));
  return true;
}

}  // namespace

Result<DataUrl> decode_data_url(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return Fail("failed to process data url");
  std::string_view input = url.substr(colon + 1);
  // The fragment goes before the comma is sought, so a comma behind "#" doesn't count.
  input = input.substr(0, input.find('#'));
  std::size_t comma = input.find(',');
  if (comma == std::string_view::npos) return Fail("failed to process data url");

  DataUrl result;
  result.media_type = std::string(trim(input.substr(0, comma), kWhitespace));
  result.body = percent_decode(input.substr(comma + 1));
  // Percent-decoding came first, so an escaped "%3D" can serve as padding here.
  if (strip_base64_marker(result.media_type)) {
    auto decoded = forgiving_base64(result.body);
    if (!decoded) return Fail("failed to decode data url into bytes");
    result.body = std::move(*decoded);
  }
  // Parameters alone imply the type: ";charset=x" becomes "text/plain;charset=x".
  if (!result.media_type.empty() && result.media_type.front() == ';') {
    result.media_type = "text/plain" + result.media_type;
  }
  std::string_view essence =
      std::string_view(result.media_type).substr(0, result.media_type.find(';'));
  std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos || !is_token(essence.substr(0, slash)) ||
      !is_token(trim(essence.substr(slash + 1), " "))) {
    result.media_type = "text/plain;charset=US-ASCII";
  }
  return result;
}

}  // namespace sv::http
