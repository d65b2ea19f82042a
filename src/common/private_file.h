// Files that hold secrets: readable only by the user, replaced atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace sv {

// Creates the folder and its parents; the folder itself is made private to the user.
Status ensure_private_folder(const std::filesystem::path& folder);

// Creates the file empty when it is missing and makes it private to the user; refuses a link or
// anything else that is not a regular file.
Status ensure_private_file(const std::filesystem::path& file);

// Writes a private temporary file beside `file` and renames it over `file`, so a crash at any
// point leaves the old contents or the new, never a torn file.
Status replace_private_file(const std::filesystem::path& file, std::string_view content);

// The whole file, or nothing when it does not exist.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& file);

}  // namespace sv
