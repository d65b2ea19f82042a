/*
 * Parses version text and orders the results. Parsing cuts the text from the right: build metadata
 * after the first "+", then the pre-release after the first "-", which leaves the three numbers.
 * Identifiers stay as text, so numeric ones may be longer than 64 bits hold, while major, minor
 * and patch must fit. The first failing part ends the parse, with an error that quotes the whole
 * text.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace sv::updater {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Reads one of the three core numbers; `text` is the whole version, for the error alone. A value
// past 64 bits, such as 18446744073709551616, fails through `ec` instead of wrapping.
Result<std::uint64_t> number(std::string_view part, std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (!all_digits(part) || ec != std::errc{} || end != part.data() + part.size() ||
      (part.size() > 1 && part[0] == '0')) {
    return Fail("invalid version \"" + std::string(text) + "\"");
  }
  return value;
}

// With `numeric_rules`, as for a pre-release, "01" is refused; build metadata may contain it.
Result<std::vector<std::string>> identifiers(std::string_view part, bool numeric_rules,
                                             std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    auto dot = part.find('.');
    std::string_view id = part.substr(0, dot);
    // Also catches empty identifiers: "1.2.3-" and "1.2.3-a..b" both fail here.
    if (!identifier_chars(id) ||
        (numeric_rules && all_digits(id) && id.size() > 1 && id[0] == '0')) {
      return Fail("invalid version \"" + std::string(text) + "\"");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    part.remove_prefix(dot + 1);
  }
}

// Numeric identifiers compare as numbers (by length first, since they have no leading zeros) and
// sort before alphanumeric ones, which compare as ASCII text.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // "9" sorts before "10" by length, where plain text order would put it after.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When the shared identifiers are equal the shorter list comes first: "alpha" before "alpha.1".
  return a.size() <=> b.size();
}

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out.append("-").append(joined(pre));
  if (!build.empty()) out.append("+").append(joined(build));
  return out;
}

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // The "+" is cut first because build metadata may hold a "-": "1.2.3+a-b" has no pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(rest.substr(plus + 1), false, text);
    if (!build) return build.error();
    v.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  // Only the first "-" separates; in "1.0.0-x-y" the pre-release is the single identifier "x-y".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(rest.substr(dash + 1), true, text);
    if (!pre) return pre.error();
    v.pre = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return Fail("invalid version \"" + std::string(text) + "\"");
    }
    auto value = number(rest.substr(0, dot), text);
    if (!value) return value.error();
    *fields[i] = *value;
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without a pre-release ranks above any pre-release of it.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // An empty build list is the shortest, so 1.0.0 sorts before 1.0.0+1.
  return compare_identifiers(a.build, b.build);
}

}  // namespace sv::updater
