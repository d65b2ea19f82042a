// The release manifest the update endpoint answers with, and the choice of this build's download.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/payload.h"
#include "common/result.h"
#include "updater/semver.h"

namespace sv::updater {

struct DownloadEntry {
  std::string url;
  std::string signature;  // base64 of the minisign signature file's text
};

struct Manifest {
  SemVer version;
  std::string version_text;  // as published, less a leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339
  // Keyed by platform, such as "linux-x86_64" or "linux-x86_64-deb". Empty when the manifest
  // has one download for every platform, which then sits in `everywhere`.
  std::map<std::string, DownloadEntry, std::less<>> platforms;
  std::optional<DownloadEntry> everywhere;
  bridge::Json raw;  // as received, member order kept
};

// A release's manifest is a few hundred bytes, its notes included; an answer larger than this is
// refused before it is read, and its transfer ended once it grows past it.
inline constexpr std::size_t kMaxManifestBytes = 256u << 10;

// Takes the response body as bytes; any malformed part rejects the whole manifest.
Result<Manifest> parse_manifest(std::string_view body);

// The platform keys this build answers to, best first: "<os>-<arch>-<kind>" when the installer
// kind is known, then "<os>-<arch>".
std::vector<std::string> platform_candidates(std::string_view os, std::string_view arch,
                                             std::string_view installer_kind);

// The first candidate the manifest serves; fails when it serves none of them.
Result<DownloadEntry> choose_download(const Manifest& manifest,
                                      const std::vector<std::string>& candidates);

}  // namespace sv::updater
