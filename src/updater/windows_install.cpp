#include "updater/windows_install.h"

#include <sodium.h>
#include <zip.h>

#include <array>
#include <fstream>
#include <memory>

#include "common/text.h"

namespace sv::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInvalidFormat = "invalid updater binary format";

struct ArchiveClose {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryClose {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveClose>;
using Entry = std::unique_ptr<zip_file_t, EntryClose>;

std::string zip_error_text(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Status write_file(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return Fail("cannot write " + path_text(file));
  return Ok();
}

// The last part of an entry's name; archives made on Windows may separate with backslashes.
std::string_view base_name(std::string_view name) {
  auto slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool named_like_installer(std::string_view name) {
  // "x.exe", not ".exe": a name that is all extension has none. A ":" would name a drive or a
  // stream on Windows, somewhere other than the folder.
  return name.size() > 4 && (name.ends_with(".exe") || name.ends_with(".msi")) &&
         name.find(':') == std::string_view::npos;
}

Error too_large(std::uint64_t max_extracted) {
  return Fail("the update archive's installer unpacks to more than " +
              byte_count_text(max_extracted));
}

// Copies one entry to `file`, a piece at a time, counting what it unpacks to: the size an archive
// records for an entry is its own claim.
Status extract_entry(zip_t* archive, zip_uint64_t index, const fs::path& file,
                     std::uint64_t max_extracted) {
  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry) return Fail("cannot read the update archive: " + std::string(zip_strerror(archive)));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return Fail("cannot write " + path_text(file));
  auto fail = [&](Error error) {
    out.close();
    std::error_code ignored;
    fs::remove(file, ignored);
    return error;
  };
  std::array<char, 64 * 1024> piece;
  std::uint64_t written = 0;
  for (;;) {
    zip_int64_t got = zip_fread(entry.get(), piece.data(), piece.size());
    if (got < 0) {
      return fail(Fail("cannot read the update archive: " +
                       std::string(zip_error_strerror(zip_file_get_error(entry.get())))));
    }
    if (got == 0) break;
    written += static_cast<std::uint64_t>(got);
    if (written > max_extracted) return fail(too_large(max_extracted));
    out.write(piece.data(), got);
  }
  out.close();
  if (!out) return fail(Fail("cannot write " + path_text(file)));
  return Ok();
}

Result<StagedInstaller> extract_first_installer(std::string_view zip_bytes, const fs::path& folder,
                                                std::uint64_t max_extracted) {
  zip_error_t error;
  zip_error_init(&error);
  // The source only borrows the bytes, which outlive the archive.
  zip_source_t* source = zip_source_buffer_create(zip_bytes.data(), zip_bytes.size(), 0, &error);
  if (!source) return Fail("cannot read the update archive: " + zip_error_text(error));
  Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    return Fail("cannot read the update archive: " + zip_error_text(error));
  }
  zip_error_fini(&error);
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive.get(), index, 0);  // UTF-8, whatever the archive used
    if (!raw) continue;
    std::string_view name = raw;
    if (name.ends_with('/')) continue;  // a folder
    std::string_view file_name = base_name(name);
    if (!named_like_installer(file_name)) continue;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > max_extracted) {
      return too_large(max_extracted);
    }
    fs::path target = folder / path_from_text(file_name);
    if (auto extracted = extract_entry(archive.get(), index, target, max_extracted); !extracted) {
      return extracted.error();
    }
    return StagedInstaller{std::move(target), file_name.ends_with(".msi")};
  }
  return Fail("the update archive holds no \".exe\" or \".msi\" installer");
}

// Blanks and tabs separate parameters; a "/" would start a switch of the installer's own.
bool needs_nsis_quotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
}

std::string join(const std::vector<std::string>& parts) {
  std::string line;
  for (const auto& part : parts) {
    if (!line.empty()) line += ' ';
    line += part;
  }
  return line;
}

}  // namespace

Result<UpdateFile> recognise_update_file(std::string_view bytes) {
  constexpr std::string_view kCompoundFile = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  if (bytes.size() >= 4 && bytes.starts_with("PK")) {
    // A local file header, the end of an empty archive, or a spanned archive's marker.
    std::string_view marker = bytes.substr(2, 2);
    if (marker == "\x03\x04" || marker == "\x05\x06" || marker == "\x07\x08") {
      return UpdateFile::zip;
    }
  }
  if (bytes.starts_with("MZ")) return UpdateFile::nsis;
  if (bytes.starts_with(kCompoundFile)) return UpdateFile::msi;
  return Fail(std::string(kInvalidFormat));
}

Result<StagedInstaller> stage_installer(std::string_view bytes, const fs::path& folder,
                                        std::string_view stem, std::uint64_t max_extracted) {
  auto kind = recognise_update_file(bytes);
  if (!kind) return kind.error();
  if (*kind == UpdateFile::zip) return extract_first_installer(bytes, folder, max_extracted);
  bool msi = *kind == UpdateFile::msi;
  fs::path file = folder / path_from_text(std::string(stem) + (msi ? ".msi" : ".exe"));
  if (auto written = write_file(file, bytes); !written) return written.error();
  return StagedInstaller{std::move(file), msi};
}

Result<fs::path> make_install_folder() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) return Fail("cannot find the temporary folder: " + error.message());
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  // A name nobody else has made: creating it fails when it exists, so the folder is ours alone.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<unsigned char, 8> random;
    randombytes_buf(random.data(), random.size());
    std::array<char, 17> hex;
    sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
    fs::path folder = base / ("starvane-update-" + std::string(hex.data()));
    if (fs::create_directory(folder, error)) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
      if (error) {
        fs::remove(folder, error);
        return Fail("cannot make " + path_text(folder) + " private: " + error.message());
      }
      return folder;
    }
    if (error) return Fail("cannot create a folder in " + path_text(base) + ": " + error.message());
  }
  return Fail("cannot create a fresh folder in " + path_text(base));
}

Result<std::string> nsis_argument(std::string_view argument) {
  // The installer scans its own command line before anything else reads it: a token starts after
  // a blank, or at a quote and runs to the next quote (there is no escape for one), and a token
  // that starts with "/" may be one of its switches ("/D=" takes the rest of the line as the
  // install folder). An argument is passed on only where that scan sees it as one token of ours.
  if (argument.find('"') != std::string_view::npos) {
    return Fail("the installer cannot pass on an argument with a quote: " + std::string(argument));
  }
  if (argument.starts_with('/')) {
    return Fail("the installer would read an argument starting with / as its own switch: " +
                std::string(argument));
  }
  if (!needs_nsis_quotes(argument)) return std::string(argument);
  // Backslashes are literal for the companion's own split unless a quote follows them: only
  // those before the closing quote are doubled.
  std::size_t trailing = 0;
  while (trailing < argument.size() && argument[argument.size() - 1 - trailing] == '\\') ++trailing;
  std::string quoted = "\"";
  quoted.append(argument).append(trailing, '\\') += '"';
  return quoted;
}

std::string msi_launch_argument(std::string_view argument) {
  if (argument.empty()) return R"("""")";
  if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
  std::string escaped;
  for (char c : argument) {
    if (c == '"') {
      escaped += R"("""")";
    } else {
      escaped += c;
    }
  }
  if (auto equals = escaped.find('='); escaped.starts_with('-') && equals != std::string::npos) {
    return escaped.substr(0, equals) + R"(="")" + escaped.substr(equals + 1) + R"("")";
  }
  return R"("")" + escaped + R"("")";
}

Result<InstallerCommand> installer_command(const StagedInstaller& installer, InstallMode mode,
                                           const std::vector<std::string>& arguments,
                                           const std::optional<std::string>& system_root) {
  std::string package = path_text(installer.file);
  std::vector<std::string> parameters;
  if (!installer.msi) {
    if (mode == InstallMode::passive) parameters = {"/P", "/R"};
    if (mode == InstallMode::quiet) parameters = {"/S", "/R"};
    parameters.insert(parameters.end(), {"/UPDATE", "/ARGS"});
    for (const auto& argument : arguments) {
      auto quoted = nsis_argument(argument);
      if (!quoted) return quoted.error();
      parameters.push_back(std::move(*quoted));
    }
    return InstallerCommand{std::move(package), join(parameters)};
  }
  std::vector<std::string> launch_arguments;
  for (const auto& argument : arguments) launch_arguments.push_back(msi_launch_argument(argument));
  parameters = {
      "/i",
      package.find(' ') == std::string::npos ? package : "\"" + package + "\"",
      mode == InstallMode::passive ? "/passive"
      : mode == InstallMode::quiet ? "/quiet"
                                   : "/qb+",
      "/promptrestart",
      "AUTOLAUNCHAPP=True",
      "LAUNCHAPPARGS=\"" + join(launch_arguments) + "\"",
  };
  return InstallerCommand{
      system_root ? *system_root + "\\System32\\msiexec.exe" : std::string("msiexec.exe"),
      join(parameters)};
}

}  // namespace sv::updater
