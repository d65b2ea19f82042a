/*
 * Looks for the folder holding the extension module, by testing for the module file itself rather
 * than for the folder.
 */
#include "platform/linux/page_pipe.h"

#include <glib.h>

#include <system_error>

#include "platform/linux/gobject_ptr.h"

namespace sv::platform::pipe {
namespace {

constexpr char kModule[] = "starvane-page-pipe.so";

// The error-code overload makes a path that is missing or cannot be examined count as no, instead
// of throwing.
bool holds_module(const std::filesystem::path& dir) {
  std::error_code error;
  return std::filesystem::is_regular_file(dir / kModule, error);
}

}  // namespace

std::optional<std::filesystem::path> extension_dir() {
  if (GCharPtr self{g_file_read_link("/proc/self/exe", nullptr)}) {
    auto beside = std::filesystem::path(self.get()).parent_path() / "page-extension";
    if (holds_module(beside)) return beside;
  }
  std::filesystem::path installed = SV_PAGE_EXTENSION_DIR;
  if (holds_module(installed)) return installed;
  return std::nullopt;
}

}  // namespace sv::platform::pipe
