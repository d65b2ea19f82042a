// The Windows installers an update may bring: recognising the download, putting the installer on
// disk and the command lines that start it. Archives are made here with libzip itself.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "support/scratch.h"
#include "updater/windows_install.h"

namespace sv::updater {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::ScratchFolder;

const std::string kCompoundFile = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

struct ZipEntry {
  std::string name;  // a folder when it ends in "/"
  std::string content;
};

// A real archive, written by libzip into memory.
std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip_source_buffer_create");
  zip_source_keep(buffer);  // still needed after zip_close writes into it
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source");
  for (const auto& entry : entries) {
    if (entry.name.ends_with('/')) {
      if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
        throw std::runtime_error("zip_dir_add");
      }
      continue;
    }
    zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    if (!data || zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("zip_file_add " + entry.name);
    }
  }
  if (zip_close(archive) < 0) throw std::runtime_error("zip_close");
  std::string bytes;
  if (zip_source_open(buffer) < 0) throw std::runtime_error("zip_source_open");
  zip_source_seek(buffer, 0, SEEK_END);
  bytes.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(path_text(fs::relative(entry.path(), folder)));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WindowsInstallTest, RecognisesTheDownloadByItsFirstBytesOnly) {
  struct Case {
    std::string bytes;
    std::optional<UpdateFile> kind;
  };
  const Case cases[] = {
      {make_zip({{"setup.exe", "MZ"}}), UpdateFile::zip},
      {std::string("PK\x05\x06", 4) + std::string(18, '\0'), UpdateFile::zip},  // no entries
      {std::string("PK\x07\x08", 4) + "spanned", UpdateFile::zip},
      {"MZ\x90", UpdateFile::nsis},
      {"MZ", UpdateFile::nsis},
      {kCompoundFile + "rest", UpdateFile::msi},
      {kCompoundFile, UpdateFile::msi},
      {"PK", std::nullopt},
      {"PK\x01\x02 a central directory first", std::nullopt},
      {"PKZIP", std::nullopt},
      {"Mz", std::nullopt},
      {kCompoundFile.substr(0, 7), std::nullopt},
      {"!<arch>\ndebian-binary   ", std::nullopt},
      {"\x7F"
       "ELF",
       std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto kind = recognise_update_file(c.bytes);
    if (c.kind) {
      ASSERT_TRUE(kind.ok()) << c.bytes.substr(0, 8);
      EXPECT_EQ(*kind, *c.kind) << c.bytes.substr(0, 8);
    } else {
      ASSERT_FALSE(kind.ok()) << c.bytes.substr(0, 8);
      EXPECT_EQ(kind.error().message, "invalid updater binary format");
    }
  }
}

TEST(WindowsInstallTest, TakesTheFirstExeOrMsiOfAnArchiveAndNothingElse) {
  struct Case {
    std::vector<ZipEntry> entries;
    std::string file;  // empty: the archive holds no installer
    bool msi;
  };
  const Case cases[] = {
      {{{"readme.txt", "read me"},
        {"bin/", ""},
        {"bin/Starvane Setup 0.3.0.exe", "MZ nsis"},
        {"other.msi", "msi"}},
       "Starvane Setup 0.3.0.exe",
       false},
      {{{"notes.exe.txt", "no"}, {"pkg/starvane.msi", "msi"}, {"setup.exe", "MZ"}},
       "starvane.msi",
       true},
      // Only the name's last part is used: nothing lands outside the folder.
      {{{"../../escape.exe", "MZ"}}, "escape.exe", false},
      {{{"win\\style\\setup.exe", "MZ"}}, "setup.exe", false},
      {{{"Installateur \xC3\xA9t\xC3\xA9.exe", "MZ"}}, "Installateur \xC3\xA9t\xC3\xA9.exe", false},
      // Exactly "exe" or "msi": other cases, bare extensions and drive names are not installers.
      {{{"SETUP.EXE", "MZ"}, {"setup.Msi", "x"}, {".exe", "MZ"}, {"C:setup.exe", "MZ"}}, "", false},
      {{{"bin/", ""}}, "", false},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    std::string zip = make_zip(c.entries);
    auto staged = stage_installer(zip, folder.path());
    if (c.file.empty()) {
      ASSERT_FALSE(staged.ok()) << c.entries.size();
      EXPECT_EQ(staged.error().message,
                "the update archive holds no \".exe\" or \".msi\" installer");
      EXPECT_TRUE(files_in(folder.path()).empty());
      continue;
    }
    ASSERT_TRUE(staged.ok()) << c.file << ": " << staged.error().message;
    EXPECT_EQ(staged->file, folder.path() / path_from_text(c.file));
    EXPECT_EQ(staged->msi, c.msi) << c.file;
    EXPECT_EQ(files_in(folder.path()), std::vector<std::string>{c.file});
    for (const auto& entry : c.entries) {
      if (entry.name.ends_with(c.file)) {
        EXPECT_EQ(read_bytes(staged->file), entry.content);
      }
    }
  }
}

// An archive's record of an entry's size is its own claim: an installer that unpacks to more than
// the bound is refused whether its record says so or understates it, and leaves nothing behind.
TEST(WindowsInstallTest, AnInstallerUnpackingBeyondTheBoundLeavesNothing) {
  const std::string honest = make_zip({{"setup.exe", std::string(1 << 20, 'M')}});
  std::string understated = honest;
  // The central directory's record of the uncompressed size, which libzip reports.
  std::size_t record = understated.find("PK\x01\x02");
  ASSERT_NE(record, std::string::npos);
  understated.replace(record + 24, 4, std::string("\x10\x00\x00\x00", 4));
  for (const std::string* zip : std::initializer_list<const std::string*>{&honest, &understated}) {
    ScratchFolder folder;
    auto refused = stage_installer(*zip, folder.path(), "update", 64 << 10);
    ASSERT_FALSE(refused.ok()) << (zip == &honest ? "honest" : "understated");
    EXPECT_EQ(refused.error().message,
              "the update archive's installer unpacks to more than 64 KiB");
    EXPECT_TRUE(files_in(folder.path()).empty());
  }
  ScratchFolder folder;
  EXPECT_TRUE(stage_installer(honest, folder.path(), "update", 1 << 20).ok());
}

TEST(WindowsInstallTest, WritesABareInstallerUnderItsExtensionAndRefusesTheRest) {
  ScratchFolder folder;
  std::string nsis = "MZ" + std::string(70000, '\x90');
  auto exe = stage_installer(nsis, folder.path());
  ASSERT_TRUE(exe.ok()) << exe.error().message;
  EXPECT_EQ(exe->file, folder.path() / "starvane-companion-update.exe");
  EXPECT_FALSE(exe->msi);
  EXPECT_EQ(read_bytes(exe->file), nsis);

  auto msi = stage_installer(kCompoundFile + "package", folder.path(), "next");
  ASSERT_TRUE(msi.ok()) << msi.error().message;
  EXPECT_EQ(msi->file, folder.path() / "next.msi");
  EXPECT_TRUE(msi->msi);

  ScratchFolder empty;
  for (const std::string& bytes :
       {std::string("#!/bin/sh\n"), std::string("PK\x03\x04 truncated", 14)}) {
    auto refused = stage_installer(bytes, empty.path());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().message == "invalid updater binary format" ||
                refused.error().message.starts_with("cannot read the update archive: "))
        << refused.error().message;
  }
  EXPECT_TRUE(files_in(empty.path()).empty());
}

TEST(WindowsInstallTest, EachInstallGetsAFreshFolderOfItsOwn) {
  auto first = make_install_folder();
  auto second = make_install_folder();
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_NE(*first, *second);
  for (const auto& folder : {*first, *second}) {
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    // By name rather than fs::equivalent, which Wine cannot answer for folders.
    EXPECT_TRUE(fs::is_directory(fs::temp_directory_path() / folder.filename()));
#ifndef _WIN32
    // A shared /tmp: nobody else may put a file in there before the installer runs.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
#endif
    fs::remove_all(folder);
  }
}

// What an NSIS installer makes of its own parameters before its script runs: tokens start after
// blanks (tabs are no separator); one that starts with a quote runs to the next quote, which has
// no escape; a token starting with "/" is read as a switch: "/S" and "/NCRC" when a blank or the
// end follows, and "/D=", which takes the rest of the line as the install folder and cuts it off.
struct NsisScan {
  bool silent = false;
  std::optional<std::string> install_folder;
  std::string parameters;  // what the script's GetParameters sees
};
NsisScan nsis_scan(const std::string& line) {
  NsisScan scan{.parameters = line};
  const auto end_of_switch = [&](std::size_t at) { return at >= line.size() || line[at] == ' '; };
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    char seek = ' ';
    if (at < line.size() && line[at] == '"') {
      seek = '"';
      ++at;
    }
    if (at < line.size() && line[at] == '/') {
      const std::string_view rest = std::string_view(line).substr(at + 1);
      if (rest.starts_with("S") && end_of_switch(at + 2)) scan.silent = true;
      if (rest.starts_with("D=")) {
        scan.install_folder = std::string(rest.substr(2));
        scan.parameters = line.substr(0, at >= 2 ? at - 2 : 0);
        return scan;
      }
    }
    at = line.find(seek, at);
    if (at == std::string::npos) break;
    ++at;
  }
  return scan;
}

// How a Windows program splits its command line (after the program's name): blanks and tabs
// separate outside quotes; 2n backslashes before a quote are n backslashes and the quote opens or
// closes; 2n+1 are n and a literal quote; other backslashes are themselves.
std::vector<std::string> windows_split(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) return arguments;
    std::string argument;
    bool quoted = false;
    for (; at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t')); ++at) {
      std::size_t backslashes = 0;
      while (at < line.size() && line[at] == '\\') ++backslashes, ++at;
      if (at < line.size() && line[at] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2) {
          argument += '"';
        } else {
          quoted = !quoted;
        }
      } else {
        argument.append(backslashes, '\\');
        if (at >= line.size()) break;
        if (!quoted && (line[at] == ' ' || line[at] == '\t')) break;
        argument += line[at];
      }
    }
    arguments.push_back(std::move(argument));
  }
}

TEST(WindowsInstallTest, NsisArgumentsReachTheCompanionUnchangedAndNeverAsInstallerSwitches) {
  struct Case {
    std::string argument;
    bool passed;
  };
  const Case cases[] = {
      {"plain", true},
      {"", true},
      {"two words", true},
      {"tab\there", true},
      {"-key=two words", true},
      {R"(C:\Program Files\Starvane)", true},
      {R"(trailing slash\)", true},
      {R"(back\slash)", true},
      {"https://starvane.example/a b", true},
      {"words /S /D=C:\\Other", true},
      // The installer's scan has no escape for a quote, and takes a leading "/" for its own.
      {"/S", false},
      {R"(/D=C:\Other)", false},
      {R"(x" /D=C:\Other)", false},
      {R"(x"/S)", false},
      {R"(say "hi")", false},
  };
  std::vector<std::string> passed;
  for (const auto& c : cases) {
    auto quoted = nsis_argument(c.argument);
    ASSERT_EQ(quoted.ok(), c.passed) << c.argument;
    if (!quoted) {
      EXPECT_NE(quoted.error().message.find(c.argument), std::string::npos);
      continue;
    }
    passed.push_back(c.argument);
    const NsisScan scan = nsis_scan("/UPDATE /ARGS " + *quoted);
    EXPECT_FALSE(scan.silent) << c.argument;
    EXPECT_FALSE(scan.install_folder) << c.argument;
    EXPECT_EQ(windows_split(*quoted), std::vector<std::string>{c.argument}) << *quoted;
  }

  // All of them on one line: the script hands the text after /ARGS to the companion as it is.
  StagedInstaller nsis{path_from_text(R"(C:\Temp\u\setup.exe)"), false};
  auto command = installer_command(nsis, InstallMode::passive, passed, std::nullopt);
  ASSERT_TRUE(command) << command.error().message;
  const NsisScan scan = nsis_scan(command->parameters);
  EXPECT_FALSE(scan.silent);
  EXPECT_FALSE(scan.install_folder);
  const std::string marker = "/ARGS ";
  const auto args_at = scan.parameters.find(marker);
  ASSERT_NE(args_at, std::string::npos);
  EXPECT_EQ(windows_split(scan.parameters.substr(args_at + marker.size())), passed);

  // One argument that cannot pass fails the whole command, rather than starting the installer
  // with a switch nobody asked for.
  auto refused = installer_command(nsis, InstallMode::passive, {"--minimized", R"(x" /D=C:\Other)"},
                                   std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("quote"), std::string::npos);
}

TEST(WindowsInstallTest, MsiLaunchArgumentsDoubleTheirQuotesTwice) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  for (const auto& c : {
           Case{"plain", "plain"},
           Case{"", R"("""")"},
           Case{"two words", R"(""two words"")"},
           Case{R"(say "hi")", R"(""say """"hi"""""")"},
           Case{R"(quote"alone)", R"(""quote""""alone"")"},
           Case{"-key=value", "-key=value"},
           Case{"-key=two words", R"(-key=""two words"")"},
           Case{R"(-key=a"b)", R"(-key=""a""""b"")"},
           Case{"-key=x=y z", R"(-key=""x=y z"")"},
           Case{"-flag two", R"(""-flag two"")"},
           Case{"tab\there", "tab\there"},
           Case{"/S", "/S"},
           Case{R"(C:\dir x\)", R"(""C:\dir x\"")"},
       }) {
    EXPECT_EQ(msi_launch_argument(c.argument), c.quoted) << c.argument;
  }
}

TEST(WindowsInstallTest, CommandLinesForEachInstallerAndMode) {
  const std::vector<std::string> passed_on = {"--minimized", "two words", ""};
  StagedInstaller nsis{path_from_text(R"(C:\Temp\u\setup.exe)"), false};
  StagedInstaller msi{path_from_text(R"(C:\Temp dir\starvane.msi)"), true};
  StagedInstaller msi_plain{path_from_text(R"(C:\Temp\starvane.msi)"), true};
  struct Case {
    const StagedInstaller* installer;
    InstallMode mode;
    std::vector<std::string> arguments;
    std::optional<std::string> system_root;
    const char* program;
    const char* parameters;
  };
  const Case cases[] = {
      {&nsis, InstallMode::passive, passed_on, std::nullopt, R"(C:\Temp\u\setup.exe)",
       R"(/P /R /UPDATE /ARGS --minimized "two words" "")"},
      {&nsis,
       InstallMode::quiet,
       {},
       std::nullopt,
       R"(C:\Temp\u\setup.exe)",
       "/S /R /UPDATE /ARGS"},
      {&nsis,
       InstallMode::basic_ui,
       {"-key=v"},
       std::nullopt,
       R"(C:\Temp\u\setup.exe)",
       "/UPDATE /ARGS -key=v"},
      {&msi, InstallMode::passive, passed_on, std::string(R"(C:\Windows)"),
       R"(C:\Windows\System32\msiexec.exe)",
       R"(/i "C:\Temp dir\starvane.msi" /passive /promptrestart AUTOLAUNCHAPP=True )"
       R"(LAUNCHAPPARGS="--minimized ""two words"" """"")"},
      {&msi_plain,
       InstallMode::quiet,
       {},
       std::nullopt,
       "msiexec.exe",
       R"(/i C:\Temp\starvane.msi /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
      {&msi_plain,
       InstallMode::basic_ui,
       {"a"},
       std::string(R"(D:\WINNT)"),
       R"(D:\WINNT\System32\msiexec.exe)",
       R"(/i C:\Temp\starvane.msi /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="a")"},
  };
  for (const auto& c : cases) {
    auto command = installer_command(*c.installer, c.mode, c.arguments, c.system_root);
    ASSERT_TRUE(command) << command.error().message;
    EXPECT_EQ(command->program, c.program);
    EXPECT_EQ(command->parameters, c.parameters);
  }
}

}  // namespace
}  // namespace sv::updater
