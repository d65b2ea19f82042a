#include "common/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/scratch.h"

namespace sv {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(PrivateFolder, MadeOrTightenedToTheUserAlone) {
  const test::ScratchFolder scratch;
  ASSERT_TRUE(ensure_private_folder(scratch / "new/deeper"));
  EXPECT_EQ(mode_of(scratch / "new/deeper"), 0700u);

  // A folder left open by an older copy, or by hand, is closed at start.
  fs::create_directory(scratch / "old");
  ::chmod((scratch / "old").c_str(), 0777);
  test::write_bytes(scratch / "old/cookies", "kept");
  ASSERT_TRUE(ensure_private_folder(scratch / "old"));
  EXPECT_EQ(mode_of(scratch / "old"), 0700u);
  EXPECT_EQ(test::read_bytes(scratch / "old/cookies"), "kept");
}

TEST(PrivateFolder, APlantedLinkIsRefusedAndItsTargetUntouched) {
  const test::ScratchFolder scratch;
  fs::create_directory(scratch / "target");
  ::chmod((scratch / "target").c_str(), 0755);
  fs::create_directory_symlink(scratch / "target", scratch / "data");
  auto made = ensure_private_folder(scratch / "data");
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().message.find("is not a folder"), std::string::npos)
      << made.error().message;
  EXPECT_EQ(mode_of(scratch / "target"), 0755u);
}

TEST(PrivateFile, WrittenPrivateAndNeverThroughALink) {
  const test::ScratchFolder scratch;
  test::write_bytes(scratch / "elsewhere", "untouched");
  fs::create_symlink(scratch / "elsewhere", scratch / "placement");
  // Replacing renames over the link itself; the file it pointed at keeps its contents.
  ASSERT_TRUE(replace_private_file(scratch / "placement", "new"));
  EXPECT_FALSE(fs::is_symlink(scratch / "placement"));
  EXPECT_EQ(test::read_bytes(scratch / "placement"), "new");
  EXPECT_EQ(mode_of(scratch / "placement"), 0600u);
  EXPECT_EQ(test::read_bytes(scratch / "elsewhere"), "untouched");

  fs::create_symlink(scratch / "elsewhere", scratch / "secrets");
  EXPECT_FALSE(ensure_private_file(scratch / "secrets").ok());
  EXPECT_EQ(test::read_bytes(scratch / "elsewhere"), "untouched");
}

}  // namespace
}  // namespace sv
