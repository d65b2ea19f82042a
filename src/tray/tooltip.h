// The tray tooltip is measured in UTF-16 code units, the unit the desktop shells count in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sv::tray {

inline constexpr std::size_t kMaxTooltipUnits = 127;

// The longest prefix of `utf8` that fits in `max_utf16_units`, cut between whole characters.
// Malformed UTF-8 comes out as U+FFFD per bad sequence, so the result is always valid UTF-8
// (D-Bus rejects anything else).
std::string cut_tooltip(std::string_view utf8, std::size_t max_utf16_units = kMaxTooltipUnits);

}  // namespace sv::tray
