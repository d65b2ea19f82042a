// Private files on Windows: the access list read back from the file system, and the atomic
// replace.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <aclapi.h>
#include <sddl.h>

#include <fstream>

#include "common/private_file.h"
#include "support/scratch.h"
#include "windows/win_support.h"

namespace sv::test::windows {
namespace {

// GetNamedSecurityInfoW and the SDDL conversion hand out descriptors that the caller must release
// with LocalFree. unique_ptr doesn't call this for a null pointer.
struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

// Returns the raw bytes of a TOKEN_USER. Its Sid pointer leads into this same buffer, so the
// vector must outlive any use of the SID.
std::vector<unsigned char> own_user() {
  HANDLE raw = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw);
  UniqueHandle token(raw);
  // The first query has no buffer and only reports the size needed; the second fills a buffer of
  // that size.
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  ::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size);
  return user;
}

// Only this user, full control, nothing inherited from the folder above.
void expect_owner_only(const std::filesystem::path& path) {
  // Points into the descriptor that raw receives, so it is valid only while that is held. The
  // unique_ptr below also frees it when an ASSERT returns early.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &raw),
            static_cast<DWORD>(ERROR_SUCCESS))
      << path.string();
  std::unique_ptr<void, LocalFreer> descriptor(raw);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(raw, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << path.string();
  // A null list would grant everyone full access, so it has to be ruled out before the entries are
  // counted.
  ASSERT_TRUE(dacl);
  // With exactly one entry, checking entry 0 covers the whole list.
  ASSERT_EQ(dacl->AceCount, 1) << path.string();
  void* ace = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  // A deny entry has the same layout, so the mask and SID below mean a grant only once the type is
  // known.
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  // Every bit of full access must be set; bits outside it are ignored.
  EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
  auto user = own_user();
  // The SID is stored inside the entry itself, and SidStart is its first part, so its address
  // serves as the SID pointer.
  EXPECT_TRUE(::EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
}

// Wine takes an access list and answers with one made from the Unix mode bits: nothing to read
// back there.
bool keeps_access_lists(const std::filesystem::path& folder) {
  // Gives a probe file a list of one entry and reads it back; any other count, or a failed call,
  // means the lists can't be tested here.
  const auto probe = folder / "probe";
  std::ofstream(probe) << "x";
  PSECURITY_DESCRIPTOR raw = nullptr;
  // A protected list with a single entry that allows everyone full file access.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1,
                                                              &raw, nullptr)) {
    return false;
  }
  std::unique_ptr<void, LocalFreer> wanted(raw);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted);
  std::wstring name = probe.wstring();
  // Without the protected flag, entries inherited from the folder could join the list and spoil
  // the count of one.
  if (::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  PACL kept = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  const bool ok = ::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, &kept, nullptr, &read) == ERROR_SUCCESS;
  std::unique_ptr<void, LocalFreer> read_owner(read);
  std::filesystem::remove(probe);
  return ok && kept && kept->AceCount == 1;
}

TEST(PrivateFileDaclTest, FoldersAndFilesGetAnAccessListOfTheUserAlone) {
  ScratchFolder scratch;
  if (!keeps_access_lists(scratch.path())) {
    GTEST_SKIP() << "this file system does not keep access lists (Wine)";
  }
  const auto folder = scratch / "private";
  ASSERT_TRUE(ensure_private_folder(folder));
  expect_owner_only(folder);

  // A file made the ordinary way inherits the folder's list; replacing gives it its own.
  const auto file = scratch / "open.json";
  // The temporary stream closes at the end of the statement, so no handle is open on the file when
  // it is replaced.
  std::ofstream(file) << "old";
  ASSERT_TRUE(replace_private_file(file, "new content"));
  expect_owner_only(file);
  EXPECT_EQ(read_bytes(file), "new content");

  const auto other = scratch / "made.json";
  ASSERT_TRUE(ensure_private_file(other));
  expect_owner_only(other);
}

TEST(PrivateFileDaclTest, ReplacingLeavesNoTemporaryFileBehind) {
  ScratchFolder scratch;
  const auto file = scratch / ".window-state.json";
  // The first round creates the file and the others replace it. The empty content must leave an
  // empty file, not remove it.
  for (std::string content : {"first", "second, longer than the first", ""}) {
    ASSERT_TRUE(replace_private_file(file, content));
    EXPECT_EQ(read_bytes(file), content);
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    ++entries;
  }
  // The target is the one entry; a temporary file left by any round would raise the count.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace sv::test::windows
