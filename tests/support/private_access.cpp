/*
 * Reads and sets who may open a path, through access lists on Windows and mode bits elsewhere. On
 * Windows the check first asks a probe, run once per process, whether access lists survive being
 * written. If they do, it reads the path's list and compares the account in its single entry with
 * the user in the process token. The POSIX half needs no probe and compares the mode exactly.
 */
#include "support/private_access.h"

#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <fstream>
#include <memory>
#include <string>
#else
#include <sys/stat.h>
#endif

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace sv::test {

#ifdef _WIN32
namespace {

// The descriptors these Windows calls hand out are freed with LocalFree; as a unique_ptr deleter
// this runs on every return path.
struct LocalDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// Returns the whole buffer because the SID that TOKEN_USER points to lies in the same block: keep
// the result alive while using `User.Sid`.
std::unique_ptr<unsigned char[]> current_user() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    throw std::runtime_error("cannot open the process token");
  }
  // This first call has no buffer and is expected to fail; it only fills in the size needed.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  auto user = std::make_unique<unsigned char[]>(size);
  // The result is kept, not tested at once, so that the token is closed before the throw.
  const BOOL read = ::GetTokenInformation(token, TokenUser, user.get(), size, &size);
  ::CloseHandle(token);
  if (!read) throw std::runtime_error("cannot read the process's user");
  return user;
}

}  // namespace

bool private_access_checkable() {
  // A static initializer, so the probe runs and its note prints at most once per process.
  static const bool kept = [] {
    // The process id keeps test programs running side by side off each other's probe.
    const auto probe = std::filesystem::temp_directory_path() /
                       ("sv-acl-probe-" + std::to_string(::GetCurrentProcessId()));
    std::ofstream(probe) << "x";
    PSECURITY_DESCRIPTOR raw = nullptr;
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1,
                                                           &raw, nullptr);
    // `dacl` below points into this descriptor, which must therefore live until the list has been
    // set.
    std::unique_ptr<void, LocalDeleter> wanted(raw);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted);
    std::wstring name = probe.wstring();
    ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr);
    PACL read_back = nullptr;
    PSECURITY_DESCRIPTOR read = nullptr;
    const bool ok =
        ::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &read_back, nullptr, &read) == ERROR_SUCCESS;
    // `read_back` points into this block, so it is freed only after the entry count is read.
    std::unique_ptr<void, LocalDeleter> read_owner(read);
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    // The probe was given one entry, full access for everyone, with inheritance cut off. Any other
    // count coming back means the list was not kept.
    const bool kept_it = ok && read_back && read_back->AceCount == 1;
    if (!kept_it) {
      std::fprintf(stderr,
                   "note: this file system keeps no access lists (Wine): who may open "
                   "private files is not checked\n");
    }
    return kept_it;
  }();
  return kept;
}

::testing::AssertionResult only_user_can_access(const std::filesystem::path& path) {
  if (!private_access_checkable()) return ::testing::AssertionSuccess();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD failed =
      ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &raw);
  if (failed != ERROR_SUCCESS) {
    return ::testing::AssertionFailure() << "cannot read the access list of " << path;
  }
  // Owns the block that `dacl` and the entry below point into, up to the last comparison.
  std::unique_ptr<void, LocalDeleter> descriptor(raw);
  // Whether the list is also protected from what its folder passes down is left to the Windows
  // tests: Wine keeps no access lists, it answers with one made from the Unix mode bits.
  if (!dacl) return ::testing::AssertionFailure() << path << " has no access list: open to all";
  // The count must be exactly one: a second entry fails even if it names the same user, and so
  // does an empty list, which lets in nobody.
  if (dacl->AceCount != 1) {
    return ::testing::AssertionFailure() << path << " lets in " << dacl->AceCount << " entries";
  }
  void* entry = nullptr;
  ::GetAce(dacl, 0, &entry);
  // Every entry type begins with the same header, so the type can be read through this cast;
  // `SidStart` has meaning only once the type is confirmed.
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
  if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
    return ::testing::AssertionFailure() << path << ": the entry does not grant access";
  }
  // `SidStart` is the first word of a SID stored inside the entry, so its address is passed as the
  // SID.
  auto user = current_user();
  if (!::EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid)) {
    return ::testing::AssertionFailure() << path << " lets in another account";
  }
  return ::testing::AssertionSuccess();
}

// The owner (OW) keeps full access. The list is set unprotected, so entries inherited from the
// parent folder may join it.
void open_to_everyone(const std::filesystem::path& path) {
  // Everyone (WD) may read; entries below a folder inherit that.
  const wchar_t* sddl = std::filesystem::is_directory(path)
                            ? L"D:(A;OICI;FRFX;;;WD)(A;OICI;FA;;;OW)"
                            : L"D:(A;;FR;;;WD)(A;;FA;;;OW)";
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw,
                                                              nullptr)) {
    throw std::runtime_error("cannot describe open access");
  }
  std::unique_ptr<void, LocalDeleter> descriptor(raw);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted);
  // A copy, because SetNamedSecurityInfoW takes a non-const name.
  std::wstring name = path.wstring();
  if (::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot open " + path.string() + " to everyone");
  }
}
bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // Windows keeps file links and folder links apart, so the kind is chosen from the target.
  if (std::filesystem::is_directory(target)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  // Wine makes the link but shows it as what it points at: no link to test with there.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  // The attributes are those of the link itself, not of its target; a real link carries the
  // reparse point bit.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return true;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    ::RemoveDirectoryW(link.c_str());
  } else {
    ::DeleteFileW(link.c_str());
  }
  return false;
}
#else
bool private_access_checkable() { return true; }

bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  // With an error code, a refused link becomes false instead of an exception.
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  return !error;
}

::testing::AssertionResult only_user_can_access(const std::filesystem::path& path) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link is judged by its own mode and not by its
  // target's.
  if (::lstat(path.c_str(), &info) != 0) {
    return ::testing::AssertionFailure() << "cannot inspect " << path;
  }
  const unsigned expected = S_ISDIR(info.st_mode) ? 0700 : 0600;
  // The mask keeps the setuid, setgid and sticky bits too: a folder with mode 02700 fails as "mode
  // 2700, not 0700".
  const unsigned mode = info.st_mode & 07777;
  if (mode != expected) {
    char text[64];
    std::snprintf(text, sizeof text, "mode %04o, not %04o", mode, expected);
    return ::testing::AssertionFailure() << path << " has " << text;
  }
  return ::testing::AssertionSuccess();
}

void open_to_everyone(const std::filesystem::path& path) {
  // chmod ignores the umask, so the mode is set exactly as given.
  if (::chmod(path.c_str(), std::filesystem::is_directory(path) ? 0777 : 0644) != 0) {
    throw std::runtime_error("cannot open " + path.string() + " to everyone");
  }
}
#endif

}  // namespace sv::test
