// RFC 3339 date-time texts, as release manifests carry their publication time.
#pragma once

#include <string_view>

namespace sv::updater {

// "YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)", with a real calendar day, hours to 23, minutes
// to 59 and seconds to 60 (a leap second). "T" and "Z" may be lower case; a space may stand
// for "T", as RFC 3339 allows.
bool is_rfc3339(std::string_view text);

}  // namespace sv::updater
