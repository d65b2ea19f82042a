/*
 * Turns the response body into a Manifest and picks one download from it. parse_manifest checks
 * the members in turn and returns at the first fault. Its result fills either `everywhere` or
 * `platforms`, never both, and choose_download tests them in that order, trying the keys from
 * platform_candidates one by one.
 */
#include "updater/manifest.h"

#include "common/bounded_json.h"
#include "updater/rfc3339.h"

namespace sv::updater {
namespace {

using bridge::Json;

// An optional text member: absent and null both mean "not given".
Result<std::optional<std::string>> optional_text(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) {
    return Fail(std::string("the `") + name + "` field of the updater response is not a string");
  }
  return std::optional<std::string>{it->get<std::string>()};
}

// `where` ends the error text, so a fault inside one platform's object names that platform; it is
// empty for the top-level download.
Result<DownloadEntry> entry(const Json& object, const std::string& where) {
  DownloadEntry out;
  // Each pair ties a member name to the field it fills, so both get the same checks: absent or
  // null fails, while an empty string passes.
  for (auto [name, field] : {std::pair{"url", &out.url}, {"signature", &out.signature}}) {
    auto value = optional_text(object, name);
    if (!value) return value.error();
    if (!*value) {
      return Fail(std::string("the `") + name + "` field was not set on the updater response" +
                  where);
    }
    *field = std::move(**value);
  }
  return out;
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view body) {
  auto read = read_json(body, {.source = "the updater response", .max_bytes = kMaxManifestBytes});
  if (!read) return read.error();
  Manifest m;
  // The document moves into the manifest before any lookup, so the iterators used below point into
  // the copy that is kept.
  m.raw = std::move(*read);
  if (!m.raw.is_object()) return Fail("the updater response is not a JSON object");

  auto version = optional_text(m.raw, "version");
  if (!version) return version.error();
  if (!*version) return Fail("the `version` field was not set on the updater response");
  std::string_view text = **version;
  // Only one "v" is dropped: "v1.2.3" is parsed and kept as "1.2.3".
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  auto parsed = parse_semver(text);
  if (!parsed) return parsed.error();
  m.version = std::move(*parsed);
  m.version_text = std::string(text);

  auto notes = optional_text(m.raw, "notes");
  if (!notes) return notes.error();
  m.notes = std::move(*notes);
  auto date = optional_text(m.raw, "pub_date");
  if (!date) return date.error();
  // The date may be left out, but one that is given must be well formed.
  if (*date && !is_rfc3339(**date)) {
    return Fail("the `pub_date` field of the updater response is not an RFC 3339 date-time: " +
                **date);
  }
  m.pub_date = std::move(*date);

  auto platforms = m.raw.find("platforms");
  // Without `platforms` the top-level object itself must carry `url` and `signature`. An empty
  // `platforms` object is different: it parses, and choose_download then finds nothing.
  if (platforms == m.raw.end() || platforms->is_null()) {
    auto everywhere = entry(m.raw, "");
    if (!everywhere) return everywhere.error();
    m.everywhere = std::move(*everywhere);
    return m;
  }
  if (!platforms->is_object()) {
    return Fail("the `platforms` field of the updater response is not an object");
  }
  for (const auto& [key, value] : platforms->items()) {
    if (!value.is_object()) {
      return Fail("the platform `" + key + "` of the updater response is not an object");
    }
    auto found = entry(value, " for the platform `" + key + "`");
    if (!found) return found.error();
    m.platforms.emplace(key, std::move(*found));
  }
  return m;
}

std::vector<std::string> platform_candidates(std::string_view os, std::string_view arch,
                                             std::string_view installer_kind) {
  std::string plain = std::string(os) + "-" + std::string(arch);
  // Kind "unknown" is treated like no kind, so no key ending in "-unknown" is ever looked up.
  if (installer_kind.empty() || installer_kind == "unknown") return {plain};
  return {plain + "-" + std::string(installer_kind), plain};
}

Result<DownloadEntry> choose_download(const Manifest& manifest,
                                      const std::vector<std::string>& candidates) {
  // A download for every platform wins without a look at the candidates.
  if (manifest.everywhere) return *manifest.everywhere;
  for (const auto& key : candidates) {
    if (auto it = manifest.platforms.find(key); it != manifest.platforms.end()) return it->second;
  }
  std::string names;
  // Each key opens its own quote and closes the one before it; the last quote is closed in the
  // message below. Keys a and b give "`a`, `b" here.
  for (const auto& key : candidates) names += (names.empty() ? "`" : "`, `") + key;
  return Fail("the updater response has no download for this platform (looked for " + names + "`)");
}

}  // namespace sv::updater
