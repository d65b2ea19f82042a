// Semantic versions and their ordering, used to decide whether a release is newer than this build.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace sv::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build metadata identifiers

  std::string to_string() const;
};

// Strict "MAJOR.MINOR.PATCH[-pre][+build]": no leading zeros in numbers, no empty identifiers.
Result<SemVer> parse_semver(std::string_view text);

// Major, minor and patch numerically; a pre-release sorts before its release and pre-release
// identifiers by precedence; then build metadata, so two builds of one version still differ.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

inline bool operator==(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }
inline std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) { return compare(a, b); }

}  // namespace sv::updater
