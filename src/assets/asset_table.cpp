/*
 * Finds embedded files by exact path in a table the caller passes in, and turns an entry into its
 * bytes, by a plain copy or through a streaming Brotli decoder.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace sv::assets {

// The result points into the table's own storage; null means no entry has this path.
const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view path) {
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const AssetEntry& entry) { return entry.path == path; });
  return it == table.end() ? nullptr : &*it;
}

Result<std::string> asset_contents(const AssetEntry& entry) {
  if (!entry.compressed) return std::string(entry.data.begin(), entry.data.end());

  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return Fail("out of memory");
  std::string out;
  std::size_t available_in = entry.data.size();
  const std::uint8_t* next_in = entry.data.data();
  BrotliDecoderResult state = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The starting state lets the first round run. Each round empties one buffer, so 40000 bytes
  // come out as 16384, 16384 and 7232.
  while (state == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buffer[16384];
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    state = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                          &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  // All input was offered at once, so a decoder still asking for more means truncated data.
  if (state != BROTLI_DECODER_RESULT_SUCCESS) {
    return Fail("embedded file " + std::string(entry.path) + " is corrupt");
  }
  return out;
}

}  // namespace sv::assets
