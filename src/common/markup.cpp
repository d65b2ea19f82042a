/*
 * Prepares text for markup readers by shortening it and by escaping it. Shorten first: cutting
 * escaped text could split an entity.
 */
#include "common/markup.h"

#include "common/utf8.h"

namespace sv {

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Input is read once, so added ampersands are not escaped again, while an incoming `&lt;`
      // becomes `&amp;lt;`.
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string cap_characters(std::string_view text, std::size_t max_chars) {
  constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  std::string out;
  std::size_t count = 0;
  std::size_t fits = 0;  // bytes of `out` that leave room for the ellipsis
  while (!text.empty()) {
    // Reached only when text remains: with a limit of 3, `abc` is returned whole and `abcd`
    // becomes `ab…`.
    if (count == max_chars) {
      out.resize(fits);
      if (max_chars > 0) out += kEllipsis;
      return out;
    }
    const Utf8Char one = next_utf8(text);
    if (one.valid) {
      out.append(text.substr(0, one.length));
    } else {
      out.append(kReplacementCharacter);
    }
    text.remove_prefix(one.length);
    ++count;
    if (count < max_chars) fits = out.size();
  }
  return out;
}

}  // namespace sv
