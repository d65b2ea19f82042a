// The main window's size in physical pixels from its logical settings and the DPI of the monitor
// it is on. Per-monitor DPI: the same 400 logical pixels are 400, 500 or 600 physical pixels at
// 100 %, 125 % and 150 %.
#pragma once

#include <algorithm>

#include "window/window.h"

namespace sv::platform::windows {

inline constexpr unsigned kBaseDpi = 96;  // 100 %

// Rounded to the nearest pixel, as the system scales.
constexpr int to_physical(int logical, unsigned dpi) {
  const long long scaled = static_cast<long long>(logical) * dpi;
  return static_cast<int>((scaled + kBaseDpi / 2) / kBaseDpi);
}

constexpr double scale_for(unsigned dpi) { return static_cast<double>(dpi) / kBaseDpi; }

// What the window may be: its one width, and the least height.
struct SizeLimits {
  int width = 0;
  int min_height = 0;
};

constexpr SizeLimits size_limits(const window::WindowSettings& settings, unsigned dpi) {
  return {to_physical(settings.width, dpi), to_physical(settings.min_height, dpi)};
}

// The inner size a request for `logical_height` gets: the width is the settings' whatever was
// asked, the height at least the minimum.
constexpr window::Size physical_size(const window::WindowSettings& settings, int logical_height,
                                     unsigned dpi) {
  const SizeLimits limits = size_limits(settings, dpi);
  return {limits.width, std::max(to_physical(logical_height, dpi), limits.min_height)};
}

}  // namespace sv::platform::windows
