// Fuzz target: bytes cross the bridge as base64. Any bytes encode to a text that decodes to them;
// any text decodes to bytes or to nothing, and bytes it gave encode to a text that decodes to the
// same bytes; a body part agrees with the decoder on what it takes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bridge/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sv::bridge::wire;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string text = to_base64(bytes);
  if (text.size() != (size + 2) / 3 * 4) __builtin_trap();
  auto back = from_base64(text);
  if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) {
    __builtin_trap();
  }

  const std::string_view as_text(reinterpret_cast<const char*>(data), size);
  auto decoded = from_base64(as_text);
  if (decoded) {
    auto again = from_base64(to_base64(*decoded));
    if (!again || *again != *decoded) __builtin_trap();
  }
  auto part = read_body_part("b" + std::string(as_text));
  if (part.ok() != decoded.has_value()) __builtin_trap();
  if (part.ok() && (!part->bytes || *part->bytes != *decoded)) __builtin_trap();
  return 0;
}
