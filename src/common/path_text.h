// A path as UTF-8 text, and back. On Windows the standard library's narrow text of a path is the
// ANSI code page, which cannot name every file; inside the program every path text is UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sv {

std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view text);

}  // namespace sv
