// Recognising a verified build and handing it to the package installer, a real child process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/installer.h"
#include "support/scratch.h"
#include "updater/package_format.h"
#include "updater/updater.h"

namespace sv::updater {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::ScratchFolder;

// A real Debian package, made by dpkg-deb.
std::string debian_package(const ScratchFolder& dir) {
  // The package tree goes into root and the finished build.deb beside it, so the archive never
  // packs its own output.
  fs::create_directories(dir / "root/DEBIAN");
  test::write_bytes(dir / "root/DEBIAN/control",
                    "Package: starvane-companion\nVersion: 0.3.0\nArchitecture: amd64\n"
                    "Maintainer: Starvane <dev@starvane.example>\nDescription: test build\n");
  // Root ownership is written into the archive by the option, so the build needs no root rights.
  test::run_tool({"dpkg-deb", "--root-owner-group", "--build", dir / "root", dir / "build.deb"});
  return read_bytes(dir / "build.deb");
}

TEST(PackageFormatTest, RecognisesDebianPackagesByTheirFirstMember) {
  ScratchFolder dir;
  std::string deb = debian_package(dir);
  EXPECT_TRUE(is_debian_package(deb));

  // An ar archive whose first member is something else, made by ar itself.
  test::write_bytes(dir / "notes.txt", "not a package");
  test::run_tool({"ar", "rc", dir / "other.a", dir / "notes.txt"});
  // An ar archive opens with an 8-byte magic, and the first member's header follows with a 16-byte
  // name field. Index 8 + 12 is therefore the 13th character of the name, the y of
  // "debian-binary".
  std::string renamed = deb;
  renamed[8 + 12] = 'z';  // "debian-binarz"
  std::string gnu_name = deb;
  // GNU ar ends member names with a slash. Thirteen letters, the slash and two spaces fill the 16
  // bytes again, so everything after the name keeps its offset.
  gnu_name.replace(8, 16, "debian-binary/  ");
  // The 60-byte cut still holds the whole name (bytes 8 to 23) but ends inside the first header,
  // which runs to byte 68. A matching name alone is thus not enough.
  for (const auto& [bytes, expected] :
       std::vector<std::pair<std::string, bool>>{{gnu_name, true},
                                                 {read_bytes(dir / "other.a"), false},
                                                 {renamed, false},
                                                 {deb.substr(0, 60), false},
                                                 {"MZ" + deb.substr(2), false},
                                                 {"#!/bin/sh\necho hi\n", false},
                                                 {"", false}}) {
    EXPECT_EQ(is_debian_package(bytes), expected) << bytes.substr(0, 24);
  }
}

class DebInstallerTest : public ::testing::Test {
 protected:
  // The installer: a shell script given the package path as its last argument.
  std::unique_ptr<platform::Installer> installer(int status) {
    // With sh -c, the word after the script becomes $0, so the appended package path arrives as
    // $1. The script copies the package and notes its path and its folder's mode while it runs,
    // because the test expects that folder to be gone afterwards.
    std::string script = "cp \"$1\" '" + (out / "package").string() + "'; echo \"$1\" > '" +
                         (out / "path").string() + "'; stat -c %a \"$(dirname \"$1\")\" > '" +
                         (out / "mode").string() + "'; exit " + std::to_string(status);
    return platform::make_installer({.package_command = {"sh", "-c", script, "installer"}});
  }
  Updater updater(int status, std::string kind = "deb") {
    return Updater(
        {.current_version = "0.2.0", .target = "linux", .installer_kind = std::move(kind)},
        installer(status));
  }
  // Drops the newline that echo and stat write; text without one comes back whole.
  std::string line(const char* name) {
    std::string text = read_bytes(out / name);
    return text.substr(0, text.find('\n'));
  }

  ScratchFolder out;
  ScratchFolder packages;
};

TEST_F(DebInstallerTest, RunsTheInstallerOnAPrivateCopyAndCleansUp) {
  std::string deb = debian_package(packages);
  auto installed = updater(0).install(deb);
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  // The companion waits for a package install and restarts itself afterwards.
  EXPECT_EQ(*installed, platform::InstallOutcome::returned);
  EXPECT_EQ(read_bytes(out / "package"), deb);
  // Mode 700 on the folder keeps other users from swapping the package before the installer reads
  // it.
  EXPECT_EQ(line("mode"), "700");
  fs::path path = line("path");
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.extension(), ".deb");
  EXPECT_FALSE(fs::exists(path.parent_path())) << "the temporary folder stays behind";
}

TEST_F(DebInstallerTest, FailsWithTheInstallersStatusOrBeforeRunningIt) {
  std::string deb = debian_package(packages);
  auto failed = updater(3).install(deb);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "the installer sh exited with status 3");
  // A failed install has to remove its temporary folder as well.
  EXPECT_FALSE(fs::exists(fs::path(line("path")).parent_path()));
  // Clears the record of the run above. The script writes this file whenever it runs, so its
  // absence further down shows that none of the refused installs reached the installer.
  fs::remove(out / "path");

  auto not_a_package = updater(0).install("#!/bin/sh\necho not a package\n");
  ASSERT_FALSE(not_a_package.ok());
  EXPECT_EQ(not_a_package.error().message, "invalid updater binary format");
  // The package is a good one here, so the refusal can only come from the installer kind, be it
  // another kind or none.
  for (const char* kind : {"appimage", ""}) {
    auto refused = updater(0, kind).install(deb);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("cannot install updates itself"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(out / "path")) << "the installer ran";

  // A program that can't be started is reported with the system's reason, not as an exit status.
  // The message names the program without its -y argument.
  auto missing =
      Updater({.installer_kind = "deb"},
              platform::make_installer({.package_command = {"/nonexistent/installer", "-y"}}))
          .install(deb);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message,
            "cannot start the installer /nonexistent/installer: No such file or directory");
}

}  // namespace
}  // namespace sv::updater
