#include "updater/package_format.h"

namespace sv::updater {

bool is_debian_package(std::string_view bytes) {
  constexpr std::string_view kArMagic = "!<arch>\n";
  constexpr std::string_view kMember = "debian-binary";
  constexpr std::size_t kHeader = 60;  // an ar member header; its name field is 16 bytes wide
  if (bytes.size() < kArMagic.size() + kHeader || bytes.substr(0, kArMagic.size()) != kArMagic) {
    return false;
  }
  std::string_view header = bytes.substr(kArMagic.size(), kHeader);
  if (header.substr(58, 2) != "`\n" || header.substr(0, kMember.size()) != kMember) return false;
  // The name is padded with blanks; GNU ar also ends names with "/".
  std::string_view pad = header.substr(kMember.size(), 16 - kMember.size());
  if (!pad.empty() && pad.front() == '/') pad.remove_prefix(1);
  return pad.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace sv::updater
