/*
 * Checks on real files that folders and files end up accessible to the current user alone, and
 * that a symbolic link at the expected path is not followed. Each test builds its starting state
 * in its own scratch folder, calls ensure_private_folder, replace_private_file or
 * ensure_private_file, then looks at the access rights and the contents left on disk. The link
 * tests skip where the system cannot make links.
 */
#include "common/private_file.h"

#include <gtest/gtest.h>

#include "support/private_access.h"
#include "support/scratch.h"

namespace sv {
namespace {

namespace fs = std::filesystem;
using test::only_user_can_access;
using test::open_to_everyone;

TEST(PrivateFolder, MadeOrTightenedToTheUserAlone) {
  const test::ScratchFolder scratch;
  // Neither level exists yet, so the missing parent has to be made too.
  ASSERT_TRUE(ensure_private_folder(scratch / "new/deeper"));
  EXPECT_TRUE(only_user_can_access(scratch / "new/deeper"));

  // A folder left open by an older copy, or by hand, is closed at start.
  fs::create_directory(scratch / "old");
  open_to_everyone(scratch / "old");
  test::write_bytes(scratch / "old/cookies", "kept");
  ASSERT_TRUE(ensure_private_folder(scratch / "old"));
  EXPECT_TRUE(only_user_can_access(scratch / "old"));
  EXPECT_EQ(test::read_bytes(scratch / "old/cookies"), "kept");
}

TEST(PrivateFolder, APlantedLinkIsRefusedAndItsTargetUntouched) {
  const test::ScratchFolder scratch;
  fs::create_directory(scratch / "target");
  open_to_everyone(scratch / "target");
  if (!test::make_symlink(scratch / "target", scratch / "data")) {
    GTEST_SKIP() << "no symbolic links on this system";
  }
  auto made = ensure_private_folder(scratch / "data");
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().message.find("is not a folder"), std::string::npos)
      << made.error().message;
  // The target was opened on purpose and must still be open, which can be expected only where
  // access rights can be checked at all.
  if (test::private_access_checkable()) {
    EXPECT_FALSE(only_user_can_access(scratch / "target"));
  }
}

TEST(PrivateFile, WrittenPrivateAndNeverThroughALink) {
  const test::ScratchFolder scratch;
  test::write_bytes(scratch / "elsewhere", "untouched");
  if (!test::make_symlink(scratch / "elsewhere", scratch / "placement")) {
    GTEST_SKIP() << "no symbolic links on this system";
  }
  // Replacing renames over the link itself; the file it pointed at keeps its contents.
  ASSERT_TRUE(replace_private_file(scratch / "placement", "new"));
  EXPECT_FALSE(fs::is_symlink(scratch / "placement"));
  EXPECT_EQ(test::read_bytes(scratch / "placement"), "new");
  EXPECT_TRUE(only_user_can_access(scratch / "placement"));
  EXPECT_EQ(test::read_bytes(scratch / "elsewhere"), "untouched");

  ASSERT_TRUE(test::make_symlink(scratch / "elsewhere", scratch / "secrets"));
  // Unlike replacing, this refuses a link, even one that leads to an ordinary file.
  EXPECT_FALSE(ensure_private_file(scratch / "secrets").ok());
  EXPECT_EQ(test::read_bytes(scratch / "elsewhere"), "untouched");
}

}  // namespace
}  // namespace sv
