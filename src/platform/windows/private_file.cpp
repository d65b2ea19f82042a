/*
 * Creates folders and files open to the current user alone, replaces a file's content through a
 * temporary neighbour and a rename, and reads a file back whole. Whatever creates a private object
 * first builds a one-entry access list and passes it at creation, so the new object starts out
 * restricted. Windows ignores that list when the object already exists, so the two ensure
 * functions apply it again through the handle they opened. Failures come back as Result or Status
 * values carrying the system's error text.
 */
#include "common/private_file.h"

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>

#include "common/path_text.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide.h"

namespace sv {
namespace {

using platform::windows::error_text;
using platform::windows::UniqueHandle;
using platform::windows::widen;

// The string SID and the security descriptor below are both allocated by the system with
// LocalAlloc, so they go back through LocalFree, not delete.
struct LocalDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// "Private" is a protected access list with one entry: the user running the program, with full
// control. Nothing is inherited from the parent folder; what the folder holds inherits this.
Result<std::unique_ptr<void, LocalDeleter>> owner_only_descriptor(bool folder) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return Fail(error_text("cannot read the process's user"));
  }
  UniqueHandle token(raw);
  // The first call passes no buffer and is expected to fail: it only reports the size, because the
  // SID's length varies. The SID pointer read later points into this same buffer, so `user` has to
  // outlive the conversion to text.
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  auto user = std::make_unique<unsigned char[]>(size);
  if (!::GetTokenInformation(token.get(), TokenUser, user.get(), size, &size)) {
    return Fail(error_text("cannot read the process's user"));
  }
  wchar_t* sid_text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &sid_text)) {
    return Fail(error_text("cannot read the process's user"));
  }
  std::unique_ptr<void, LocalDeleter> sid_owner(sid_text);
  // For a user whose SID is S-1-5-18 a folder gets D:P(A;OICI;FA;;;S-1-5-18) and a file
  // D:P(A;;FA;;;S-1-5-18). P blocks inheritance from the parent, FA is full control, and OICI
  // passes the entry on to files and subfolders, which a file has no use for.
  std::wstring sddl =
      std::wstring(L"D:P(A;") + (folder ? L"OICI" : L"") + L";FA;;;" + sid_text + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return Fail(error_text("cannot describe private access"));
  }
  return std::unique_ptr<void, LocalDeleter>(descriptor);
}

// Opens the file or folder itself, never what a link or junction points at.
UniqueHandle open_itself(const std::filesystem::path& path, DWORD access, DWORD disposition,
                         SECURITY_ATTRIBUTES* attributes = nullptr) {
  // Backup semantics are what let CreateFileW open a folder at all; for a plain file the flag does
  // no harm. Sharing everything keeps this short-lived handle from blocking others who open,
  // rename or delete the same object.
  return UniqueHandle(::CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, attributes,
      disposition, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// A link or junction by the attributes of the name itself. The handle's own attributes say the
// same on Windows; Wine opens what a link points at whatever is asked, but names the link here.
bool names_a_link(const std::filesystem::path& path) {
  // A missing name yields INVALID_FILE_ATTRIBUTES, which has every bit set. Without the first test
  // a file yet to be created would pass for a link and be refused.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The handle must carry WRITE_DAC. `dacl` points into the descriptor, which therefore stays alive
// until the list has been applied.
Status restrict(HANDLE handle, const std::filesystem::path& path, bool folder) {
  auto descriptor = owner_only_descriptor(folder);
  if (!descriptor) return descriptor.error();
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(descriptor->get(), &present, &dacl, &defaulted);
  // The protected flag is needed besides the list itself, so that entries inherited from the
  // parent are dropped. Owner and group stay as they are. The error code is the return value here,
  // not the thread's last error, so it is handed to error_text explicitly.
  const DWORD failed = ::SetSecurityInfo(
      handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, dacl, nullptr);
  if (failed != ERROR_SUCCESS)
    return Fail(error_text("cannot restrict " + path_text(path), failed));
  return Ok();
}

Result<BY_HANDLE_FILE_INFORMATION> inspect(HANDLE handle, const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    return Fail(error_text("cannot inspect " + path_text(path)));
  }
  return info;
}

Status write_all(HANDLE file, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    // WriteFile takes a 32-bit length, so 2.5 GiB goes out as 1, 1 and 0.5 GiB. The view advances
    // by what was really written, which also covers a short write.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr)) {
      return Fail(error_text("cannot write " + path_text(path)));
    }
    data.remove_prefix(written);
  }
  return Ok();
}

}  // namespace

Status ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Missing parents are created with ordinary inherited access; only the last folder is made
  // private.
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return Fail("cannot create " + path_text(folder.parent_path()) + ": " + ec.message());
  auto descriptor = owner_only_descriptor(true);
  if (!descriptor) return descriptor.error();
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
  // "Already exists" is also the answer when a file has this name; the attribute check on the
  // handle below tells the two apart.
  if (!::CreateDirectoryW(folder.c_str(), &attributes) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return Fail(error_text("cannot create " + path_text(folder)));
  }
  // A folder left from earlier may be open to others, or planted as a link or junction
  // elsewhere: the folder itself is never followed, and ours is tightened to the user alone.
  if (names_a_link(folder)) return Fail(path_text(folder) + " is not a folder");
  UniqueHandle opened =
      open_itself(folder, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
  if (!opened) return Fail(error_text("cannot open " + path_text(folder)));
  auto info = inspect(opened.get(), folder);
  if (!info) return info.error();
  // Asked again of the open handle, since the name may have come to mean something else after the
  // first check. From here on the handle decides, not the path.
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !(info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(path_text(folder) + " is not a folder");
  }
  return restrict(opened.get(), folder, true);
}

Status ensure_private_file(const std::filesystem::path& file) {
  if (names_a_link(file)) return Fail(path_text(file) + " is not a regular file");
  auto descriptor = owner_only_descriptor(false);
  if (!descriptor) return descriptor.error();
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
  // OPEN_ALWAYS creates an empty file or opens the existing one with its content untouched.
  UniqueHandle opened =
      open_itself(file, GENERIC_READ | READ_CONTROL | WRITE_DAC, OPEN_ALWAYS, &attributes);
  if (!opened) return Fail(error_text("cannot open " + path_text(file)));
  auto info = inspect(opened.get(), file);
  if (!info) return info.error();
  if (info->dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(path_text(file) + " is not a regular file");
  }
  return restrict(opened.get(), file, false);
}

// The target keeps its old content until the new one is completely written, flushed and closed. A
// failure before the rename leaves it alone and removes the temporary file.
Status replace_private_file(const std::filesystem::path& file, std::string_view content) {
  auto descriptor = owner_only_descriptor(false);
  if (!descriptor) return descriptor.error();
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor->get(), FALSE};
  // A name of our own beside the file, so the rename stays on one volume.
  std::filesystem::path temp;
  UniqueHandle out;
  // CREATE_NEW refuses a name in use, and only that refusal earns another try. Adding the attempt
  // changes the name even when the clock stands still: process 812 at tick 5000 tries
  // ".812-5000.tmp", then ".812-5001.tmp".
  for (unsigned attempt = 0; !out && attempt < 100; ++attempt) {
    temp = file;
    temp += "." + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(::GetTickCount64() + attempt) + ".tmp";
    out = UniqueHandle(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!out) return Fail(error_text("cannot create a temporary file for " + path_text(file)));
  // The file was opened without sharing, so it must be closed before it can be deleted. The error
  // text is built before this runs, while the last error still belongs to the failed call.
  auto discard = [&](Error error) {
    out.reset();
    ::DeleteFileW(temp.c_str());
    return error;
  };
  if (auto written = write_all(out.get(), content, temp); !written) {
    return discard(written.error());
  }
  if (!::FlushFileBuffers(out.get()))
    return discard(Fail(error_text("cannot flush " + path_text(temp))));
  // The rename would be refused while this unshared handle is open.
  out.reset();
  // Replaces a link by the file itself; what the link pointed at stays as it was.
  if (!::MoveFileExW(temp.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved first, because the deletion may overwrite it.
    const DWORD code = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return Fail(error_text("cannot replace " + path_text(file), code));
  }
  return Ok();
}

// A missing file or folder on the way is a success holding no value, while an empty file holds an
// empty string; other failures are errors. Links are followed here.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& file) {
  UniqueHandle in(::CreateFileW(file.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return std::optional<std::string>{};
    }
    return Fail(error_text("cannot read " + path_text(file), code));
  }
  std::string content;
  char buffer[64 * 1024];
  while (true) {
    DWORD got = 0;
    if (!::ReadFile(in.get(), buffer, sizeof(buffer), &got, nullptr)) {
      return Fail(error_text("cannot read " + path_text(file)));
    }
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) break;
    content.append(buffer, got);
  }
  return std::optional<std::string>{std::move(content)};
}

}  // namespace sv
