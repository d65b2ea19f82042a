// What "only this user can reach it" means on each system, for tests of private files: mode 0600
// (file) or 0700 (folder) on POSIX; on Windows an access list that inherits nothing and lets in
// this user alone.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace sv::test {

::testing::AssertionResult only_user_can_access(const std::filesystem::path& path);

// Opens `path` to everyone for reading (and entering, for a folder), as a copy made by hand or by
// an older program might be.
void open_to_everyone(const std::filesystem::path& path);

}  // namespace sv::test
