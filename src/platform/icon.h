// The application's default icon, compiled in, decoded by the platform's image loader.
#pragma once

#include <cstdint>
#include <vector>

#include "common/result.h"

namespace sv::platform {

// 32 × 32 RGBA, row by row: the tray's picture.
Result<std::vector<std::uint8_t>> default_icon_rgba();

}  // namespace sv::platform
