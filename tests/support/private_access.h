// What "only this user can reach it" means on each system, for tests of private files: mode 0600
// (file) or 0700 (folder) on POSIX; on Windows an access list that inherits nothing and lets in
// this user alone.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace sv::test {

// False where the file system keeps no access lists (Wine answers with one made from the Unix
// mode bits): only_user_can_access then passes without asking.
bool private_access_checkable();

::testing::AssertionResult only_user_can_access(const std::filesystem::path& path);

// Opens `path` to everyone for reading (and entering, for a folder), as a copy made by hand or by
// an older program might be.
void open_to_everyone(const std::filesystem::path& path);

// A symbolic link at `link` to `target`, as an attacker might plant one; false where this account
// cannot make links (a Windows account without the right to) or the system does not show them as
// links (Wine).
bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace sv::test
