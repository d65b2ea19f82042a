/*
 * Feeds literal JSON to parse_manifest and checks what comes back: the parsed fields, the exact
 * error text, or the download that choose_download picks for the names from platform_candidates.
 * The URLs serve only as strings to compare. Apart from one shared constant, the candidate list of
 * a deb build, the tests keep no common state and can run in any order.
 */
#include <gtest/gtest.h>

#include "updater/manifest.h"

namespace sv::updater {
namespace {

// Filled during static initialisation, before the tests run, so platform_candidates must not rely
// on globals of another source file.
const std::vector<std::string> kDebBuild = platform_candidates("linux", "x86_64", "deb");

TEST(ManifestTest, ReadsTheReleaseAsPublished) {
  // "version" comes first here although it sorts last of the four names, so the check on the first
  // raw key fails if the JSON object sorts its members.
  auto m = parse_manifest(R"({"version":"v0.3.0","notes":"Faster","pub_date":"2026-03-01T12:00:00Z",
    "platforms":{"linux-x86_64":{"url":"http://127.0.0.1/a","signature":"c2ln"}}})");
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(m->version_text, "0.3.0");
  EXPECT_EQ(m->version.to_string(), "0.3.0");
  EXPECT_EQ(m->notes, "Faster");
  EXPECT_EQ(m->pub_date, "2026-03-01T12:00:00Z");
  // The raw manifest keeps what was received, the leading "v" and member order included.
  EXPECT_EQ(m->raw.begin().key(), "version");
  EXPECT_EQ(m->raw["version"], "v0.3.0");

  // The flat form has its url and signature at the top level. A null "notes" must read as absent,
  // just like the "pub_date" that is left out.
  auto bare = parse_manifest(R"({"version":"0.3.0","url":"http://127.0.0.1/b","signature":"c2ln",
    "notes":null})");
  ASSERT_TRUE(bare.ok()) << bare.error().message;
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
}

// Each body has a single fault, so the message it must give does not depend on the order in which
// the parser checks fields.
TEST(ManifestTest, RefusesTheWholeManifestForAnyBadPart) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {R"({"version":"0.3.0","signature":"c2ln"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"0.3.0","url":"http://127.0.0.1/b"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"http://127.0.0.1/b"}}})",
       "the `signature` field was not set on the updater response for the platform "
       "`linux-x86_64`"},
      {R"({"version":"0.3.0","pub_date":"2024-13-01T00:00:00Z","url":"u","signature":"s"})",
       "the `pub_date` field of the updater response is not an RFC 3339 date-time: "
       "2024-13-01T00:00:00Z"},
      {R"({"version":"0.3","url":"u","signature":"s"})", "invalid version \"0.3\""},
      {R"({"url":"u","signature":"s"})", "the `version` field was not set on the updater response"},
      {R"({"version":3,"url":"u","signature":"s"})",
       "the `version` field of the updater response is not a string"},
      {R"({"version":"0.3.0","platforms":[]})",
       "the `platforms` field of the updater response is not an object"},
      {R"(["0.3.0"])", "the updater response is not a JSON object"},
      {R"({"version":"0.3.0",)", "the updater response is not valid JSON"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.body);
    ASSERT_FALSE(m.ok()) << c.body;
    EXPECT_EQ(m.error().message, c.error) << c.body;
  }
}

TEST(ManifestTest, ChoosesThisBuildsKindFirstThenThePlainPlatform) {
  EXPECT_EQ(kDebBuild, (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  EXPECT_EQ(platform_candidates("linux", "x86_64", ""), std::vector<std::string>{"linux-x86_64"});

  // Throws because ASSERT macros need a function returning void; GoogleTest reports the exception
  // as a failure. The manifest is gone once the lambda returns, so the result must not point into
  // it.
  auto entry = [](const char* platforms, const std::vector<std::string>& candidates) {
    auto m = parse_manifest(std::string(R"({"version":"0.3.0","platforms":)") + platforms + "}");
    if (!m) throw std::runtime_error(m.error().message);
    return choose_download(*m, candidates);
  };
  // The plain entry is written first, so getting "deb" shows that the candidates' order decides,
  // not the manifest's.
  const char* both = R"({"linux-x86_64":{"url":"plain","signature":"s"},
                         "linux-x86_64-deb":{"url":"deb","signature":"s"}})";
  EXPECT_EQ(entry(both, kDebBuild)->url, "deb");
  // An appimage build finds no entry of its own kind and falls back to the plain one; the deb
  // entry is not for it.
  EXPECT_EQ(entry(both, platform_candidates("linux", "x86_64", "appimage"))->url, "plain");
  EXPECT_EQ(entry(R"({"linux-x86_64":{"url":"plain","signature":"s"}})", kDebBuild)->url, "plain");

  // Same system and processor but another package kind is no match: a deb build must not be
  // offered the appimage.
  auto missing = entry(R"({"linux-x86_64-appimage":{"url":"a","signature":"s"},
                           "windows-x86_64":{"url":"w","signature":"s"}})",
                       kDebBuild);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message,
            "the updater response has no download for this platform (looked for "
            "`linux-x86_64-deb`, `linux-x86_64`)");

  // A manifest without platforms serves its one download to every platform.
  auto bare = parse_manifest(R"({"version":"0.3.0","url":"any","signature":"s"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(choose_download(*bare, kDebBuild)->url, "any");
}

}  // namespace
}  // namespace sv::updater
