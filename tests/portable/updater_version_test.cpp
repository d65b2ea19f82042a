/*
 * Checks the two text formats an update relies on, versions and timestamps, with tables of
 * accepted and refused strings. Versions are parsed and then compared or printed again; timestamps
 * only get a yes or no from is_rfc3339.
 */
#include <gtest/gtest.h>

#include "updater/rfc3339.h"
#include "updater/semver.h"

namespace sv::updater {
namespace {

// For texts that must parse; a refusal throws and fails the test.
SemVer v(std::string_view text) {
  auto parsed = parse_semver(text);
  if (!parsed) throw std::runtime_error(parsed.error().message);
  return *parsed;
}

TEST(SemVerTest, OrdersByNumbersThenPreReleaseThenBuild) {
  // Each version ranks strictly below the next one.
  const char* ascending[] = {
      "0.2.0-rc.1",    "0.2.0",         "0.2.1-alpha",   "0.2.1-alpha.1", "0.2.1-alpha.beta",
      "0.2.1-beta",    "0.2.1-beta.2",  "0.2.1-beta.11", "0.2.1-rc.1",    "0.2.1",
      "0.2.1+build.1", "0.2.1+build.2", "0.2.10",        "0.10.0",        "1.0.0",
  };
  // Compares neighbours only, so a new version must be inserted at its exact rank.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    // Numeric parts compare as numbers: beta.2 is below beta.11, though as text "11" would come
    // first. Build metadata counts too, which Semantic Versioning itself leaves out of precedence.
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
  }
  EXPECT_EQ(v("0.2.0"), v("0.2.0"));
  EXPECT_EQ(v("1.2.3-rc.1+b5").to_string(), "1.2.3-rc.1+b5");
}

TEST(SemVerTest, RefusesWhatIsNotAStrictVersion) {
  // The last text exceeds 64 bits, so it must be refused and not wrap round.
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
        "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.-3", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(text).ok()) << '"' << text << '"';
  }
  // Leading zeros are fine in build metadata, which only names a build.
  EXPECT_TRUE(parse_semver("1.2.3+001").ok());
}

TEST(Rfc3339Test, AcceptsOnlyRealInstantsInTheProfile) {
  // A lowercase "t", a space separator and second 60 are all accepted.
  for (const char* good : {"2024-02-29T00:00:00Z", "2026-03-01T12:00:00.000Z",
                           "1999-12-31t23:59:60+01:00", "2026-03-01 12:00:00-05:30"}) {
    EXPECT_TRUE(is_rfc3339(good)) << good;
  }
  for (const char* bad : {"2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z",
                          "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z", "2024-01-01T00:00:00",
                          "2024-01-01", "2024-01-01T00:00:00.Z", "2024-01-01T00:00:00+0100",
                          "2024-01-01T00:00:00Z ", "March 1, 2026"}) {
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace sv::updater
