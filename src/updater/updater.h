// The update service: asks the backend for a newer release, downloads it, checks its signature
// and hands it to this platform's installer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/payload.h"
#include "common/result.h"
#include "platform/installer.h"
#include "updater/manifest.h"

namespace sv::updater {

struct UpdaterSettings {
  // Tried in order; "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}" are
  // filled in, also where a URL parser has percent-encoded the braces.
  std::vector<std::string> endpoints;
  std::string current_version;
  // The operating system's name in the endpoint and the platform keys (platform::update_target).
  std::string target;
  std::string arch = "x86_64";
  // How this copy was installed ("deb", "appimage", "nsis", "msi"); empty when nothing was
  // recorded, as for a copy built from source.
  std::string installer_kind;
  std::string public_key;  // base64 of the minisign public key file's text
  // The whole download is held in memory until its signature is checked; a build larger than
  // this is refused, before any of it arrives when its size is announced.
  std::uint64_t max_download_bytes = 512ull << 20;
};

struct Update {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  bridge::Json raw;
  DownloadEntry download;
};

// A download's progress, in the order the bytes arrive.
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> total)> started;
  std::function<void(std::size_t piece)> progress;
  std::function<void()> finished;
};

// Fills in an endpoint template.
std::string expand_endpoint(std::string_view endpoint, std::string_view current_version,
                            std::string_view target, std::string_view arch,
                            std::string_view bundle_type);

class Updater {
 public:
  Updater(UpdaterSettings settings, std::unique_ptr<platform::Installer> installer);

  // Null when no newer release is offered for this build.
  Result<std::optional<Update>> check() const;
  // The build's bytes, only once their signature has been checked.
  Result<std::string> download(const Update& update, const DownloadEvents& events) const;
  // Hands the verified bytes to this platform's installer, which recognises them and runs the
  // installer this kind of copy uses.
  Result<platform::InstallOutcome> install(std::string_view verified) const;

  const std::string& user_agent() const { return user_agent_; }
  // Ends running transfers and refuses new ones; for the way out.
  void stop() { stopping_ = true; }

 private:
  UpdaterSettings settings_;
  std::unique_ptr<platform::Installer> installer_;
  std::string user_agent_;
  std::atomic<bool> stopping_{false};
};

}  // namespace sv::updater
