#include "tray/tooltip.h"

#include "common/utf8.h"

namespace sv::tray {
namespace {

// UTF-16 code units of a character `length` bytes long in UTF-8.
std::size_t utf16_units(std::size_t length) { return length == 4 ? 2 : 1; }

}  // namespace

std::string cut_tooltip(std::string_view utf8, std::size_t max_utf16_units) {
  std::string out;
  std::size_t units = 0;
  while (!utf8.empty()) {
    const Utf8Char one = next_utf8(utf8);
    const std::size_t width = one.valid ? utf16_units(one.length) : 1;
    if (units + width > max_utf16_units) break;
    units += width;
    if (one.valid) {
      out.append(utf8.substr(0, one.length));
    } else {
      out.append(kReplacementCharacter);
    }
    utf8.remove_prefix(one.length);
  }
  return out;
}

}  // namespace sv::tray
