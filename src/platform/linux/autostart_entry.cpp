/*
 * Keeps launch at login as one file that is rewritten, deleted or read afresh on each call, with
 * no answer cached in between.
 */
#include "platform/linux/autostart_entry.h"

#include <system_error>

#include "common/private_file.h"

namespace sv::platform {

// `file_` is built from the member `folder_`, as the parameter has been moved from by then;
// `folder_` must stay declared before it.
AutostartEntry::AutostartEntry(std::filesystem::path folder, std::string file_stem,
                               EntrySettings settings)
    : folder_(std::move(folder)),
      file_(folder_ / (file_stem + ".desktop")),
      settings_(std::move(settings)) {}

Status AutostartEntry::enable() const {
  auto text = entry_text(settings_);
  if (!text) return text.error();
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) return Fail(error.message());
  return replace_private_file(file_, *text);
}

Status AutostartEntry::disable() const {
  std::error_code error;
  bool removed = std::filesystem::remove(file_, error);
  if (error) return Fail(error.message());
  // Removing a missing file returns false without setting an error, so the system's text is
  // fetched here.
  if (!removed) return Fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
  return Ok();
}

Result<bool> AutostartEntry::is_enabled() const {
  auto text = read_file_if_present(file_);
  if (!text || !*text) return false;
  return !is_switched_off(**text);
}

}  // namespace sv::platform
