// Files compiled into the binary: the built view layer and the scripts injected into pages.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace sv::assets {

struct AssetEntry {
  std::string_view path;  // "/index.html", "/assets/…"
  std::string_view mime_type;
  std::span<const std::uint8_t> data;
  bool compressed;  // Brotli
};

std::span<const AssetEntry> view_assets();
std::span<const AssetEntry> page_scripts();
std::span<const AssetEntry> app_icons();

const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view path);
// The file's bytes, decompressed when stored compressed.
Result<std::string> asset_contents(const AssetEntry& entry);

}  // namespace sv::assets
