/*
 * Finds a newer release, fetches it and passes it to the installer. check() asks the endpoints in
 * turn until one manifest parses, then picks the build for this platform and compares versions.
 * download() gathers the build in memory and returns it only once its signature has passed.
 * install() does not repeat that check, so its bytes must come from download(). Both network steps
 * watch the one stop flag, which other threads may set while they run.
 */
#include "updater/updater.h"

#include "updater/minisign.h"
#include "updater/transfer.h"

namespace sv::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a value that contains `from` cannot make the
  // loop endless. `from` must not be empty.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string expand_endpoint(std::string_view endpoint, std::string_view current_version,
                            std::string_view target, std::string_view arch,
                            std::string_view bundle_type) {
  std::string url(endpoint);
  for (auto [name, value] : {std::pair{"current_version", current_version},
                             {"target", target},
                             {"arch", arch},
                             {"bundle_type", bundle_type}}) {
    std::string key(name);
    // With target "linux" and arch "x86_64", "/{{target}}/{{arch}}" becomes "/linux/x86_64".
    replace_all(url, "{{" + key + "}}", value);
    replace_all(url, "%7B%7B" + key + "%7D%7D", value);
    replace_all(url, "%7b%7b" + key + "%7d%7d", value);
  }
  return url;
}

// The user agent reads `settings_`, not the moved-from parameter, which works because `settings_`
// is declared before it.
Updater::Updater(UpdaterSettings settings, std::unique_ptr<platform::Installer> installer)
    : settings_(std::move(settings)),
      installer_(std::move(installer)),
      user_agent_("starvane-companion-updater/" + settings_.current_version) {}

Result<std::optional<Update>> Updater::check() const {
  auto running = parse_semver(settings_.current_version);
  if (!running) return running.error();
  // "unknown" only fills the URL; the choice of a build below gets the recorded kind, even when it
  // is empty.
  std::string bundle = settings_.installer_kind.empty() ? "unknown" : settings_.installer_kind;

  std::optional<Error> remembered;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : settings_.endpoints) {
    if (stopping_) return Fail("the transfer was stopped");
    auto reply = transfer({.url = expand_endpoint(endpoint, settings_.current_version,
                                                  settings_.target, settings_.arch, bundle),
                           .accept = "application/json",
                           .user_agent = user_agent_,
                           .stop = &stopping_,
                           .max_body = kMaxManifestBytes,
                           .body_name = "the updater response"});
    if (!reply) {
      remembered = reply.error();
      continue;
    }
    // 204 is a full answer, "no update", so the remaining endpoints are not asked.
    if (reply->status == 204) return std::optional<Update>{};
    // Such a status records no error: if every endpoint answers 500, the general message below is
    // returned.
    if (reply->status < 200 || reply->status > 299) continue;
    auto parsed = parse_manifest(reply->body);
    if (!parsed) {
      remembered = parsed.error();
      continue;
    }
    // The first manifest that parses decides, even if a later endpoint might offer a newer
    // version.
    manifest = std::move(*parsed);
    break;
  }
  if (!manifest) {
    // With several failures the last one recorded is reported.
    return remembered ? *remembered : Fail("no update endpoint answered with a valid release");
  }

  // A manifest that serves no build for this platform is refused even when it offers nothing.
  auto entry = choose_download(
      *manifest, platform_candidates(settings_.target, settings_.arch, settings_.installer_kind));
  if (!entry) return entry.error();
  // Build metadata counts in this order, so 1.2.0+2 is offered to a running 1.2.0+1, while an
  // equal or older version is not.
  if (manifest->version <= *running) return std::optional<Update>{};
  return std::optional<Update>{Update{
      .current_version = settings_.current_version,
      .version = manifest->version_text,
      .date = manifest->pub_date,
      .notes = manifest->notes,
      .raw = std::move(manifest->raw),
      .download = std::move(*entry),
  }};
}

Result<std::string> Updater::download(const Update& update, const DownloadEvents& events) const {
  if (stopping_) return Fail("the transfer was stopped");
  std::string bytes;
  bool first = true;
  auto reply = transfer({
      .url = update.download.url,
      .accept = "application/octet-stream",
      .user_agent = user_agent_,
      .stop = &stopping_,
      .max_body = settings_.max_download_bytes,
      .body_name = "the update download",
      .on_piece =
          [&](std::string_view piece, std::optional<std::uint64_t> total) {
            // An empty piece must not set off `started`, which comes once, ahead of the first
            // `progress`. An empty 2xx body brings neither, yet `finished` still follows.
            if (piece.empty()) return;
            if (first && events.started) events.started(total);
            first = false;
            bytes.append(piece);
            if (events.progress) events.progress(piece.size());
          },
  });
  if (!reply) return reply.error();
  // transfer() drops the body of such a response, so no event has been sent by now.
  if (reply->status < 200 || reply->status > 299) {
    return Fail("Download request failed with status: " + std::to_string(reply->status));
  }
  // This tells that the bytes have arrived, not that they are accepted: the signature check can
  // still fail after it.
  if (events.finished) events.finished();
  // Nothing of the download is written anywhere before this check passes.
  if (auto verified = verify_update(settings_.public_key, update.download.signature, bytes);
      !verified) {
    return verified.error();
  }
  return bytes;
}

Result<platform::InstallOutcome> Updater::install(std::string_view verified) const {
  if (!installer_) return Fail("no package installer is configured");
  return installer_->install(settings_.installer_kind, verified);
}

}  // namespace sv::updater
