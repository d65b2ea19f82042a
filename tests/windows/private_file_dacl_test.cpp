// Private files on Windows: the access list read back from the file system, and the atomic
// replace.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <aclapi.h>

#include <fstream>

#include "common/private_file.h"
#include "support/scratch.h"
#include "windows/win_support.h"

namespace sv::test::windows {
namespace {

struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

std::vector<unsigned char> own_user() {
  HANDLE raw = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw);
  UniqueHandle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  ::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size);
  return user;
}

// Only this user, full control, nothing inherited from the folder above.
void expect_owner_only(const std::filesystem::path& path) {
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
  ASSERT_TRUE(dacl);
  ASSERT_EQ(dacl->AceCount, 1) << path.string();
  void* ace = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
  auto user = own_user();
  EXPECT_TRUE(::EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
}

TEST(PrivateFileDaclTest, FoldersAndFilesGetAnAccessListOfTheUserAlone) {
  ScratchFolder scratch;
  const auto folder = scratch / "private";
  ASSERT_TRUE(ensure_private_folder(folder));
  expect_owner_only(folder);

  // A file made the ordinary way inherits the folder's list; replacing gives it its own.
  const auto file = scratch / "open.json";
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
  for (std::string content : {"first", "second, longer than the first", ""}) {
    ASSERT_TRUE(replace_private_file(file, content));
    EXPECT_EQ(read_bytes(file), content);
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace sv::test::windows
