// Fuzz target: the release manifest the update endpoint answers with. A manifest is accepted
// whole or refused with a reason.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sv::updater;
  auto manifest = parse_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!manifest.ok()) {
    if (manifest.error().message.empty()) __builtin_trap();
    return 0;
  }
  static const auto candidates = platform_candidates("linux", "x86_64", "deb");
  (void)choose_download(*manifest, candidates);
  // The page gets the manifest as received.
  (void)manifest->raw.dump(-1, ' ', false, sv::bridge::Json::error_handler_t::replace);
  return 0;
}
