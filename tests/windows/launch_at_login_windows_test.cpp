// The Run value and Explorer's approval rule, in Wine's registry. Most cases use a key of their
// own standing in for HKEY_CURRENT_USER, so the approval key can be present or missing at will.
#include "platform/windows/launch_at_login_windows.h"

#include <gtest/gtest.h>

#include "platform/windows/unique_key.h"
#include "windows/win_support.h"

namespace sv::test::windows {
namespace {

using platform::windows::kApprovalKey;
using platform::windows::kRunKey;
using platform::windows::UniqueKey;
using platform::windows::widen;

// The spaces make the quotes around the stored path matter, and the é would be damaged by a narrow
// conversion. The tests compare the whole text, so either mistake shows.
const std::filesystem::path kExecutable = L"C:\\Program Files\\Starvane Companion\\é.exe";

// Each test starts with a key of its own that holds an empty Run key and no approval key;
// set_approval adds the latter where a case needs it. The helpers keep nothing between calls, so
// what one step sees of an earlier one has come through the registry.
class LaunchAtLoginTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, root_path_.c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, root_.out(), nullptr),
              ERROR_SUCCESS);
    // The Run key has to be there beforehand, since enable fails without it rather than making it.
    // The handle is local because later reads open the key again by path.
    UniqueKey run;
    ASSERT_EQ(::RegCreateKeyExW(root_.get(), kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                run.out(), nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // The handle goes first: Windows keeps a deleted key around until its last handle is closed.
    root_.reset();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, root_path_.c_str());
  }

  // Builds a new object at every call, so enable on one and is_enabled on the next agree only
  // through the registry. The product name is also the value name that the direct registry reads
  // below look up.
  std::unique_ptr<platform::LaunchAtLogin> entry() {
    return platform::windows::make_registry_launch_at_login(
        root_.get(),
        {.product_name = "Starvane Companion", .app_id = "x", .executable = kExecutable});
  }

  // Drops the result codes: a key that can't be opened comes back empty, and callers test for
  // that. With create set, an existing key is opened as it is and a missing one is made.
  UniqueKey open(const wchar_t* path, bool create) {
    UniqueKey key;
    if (create) {
      ::RegCreateKeyExW(root_.get(), path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(),
                        nullptr);
    } else {
      ::RegOpenKeyExW(root_.get(), path, 0, KEY_ALL_ACCESS, key.out());
    }
    return key;
  }

  // Gives nullopt both for a missing key and for a missing value, while a value of no bytes gives
  // an empty string.
  std::optional<std::string> approval() {
    UniqueKey key = open(kApprovalKey, false);
    if (!key) return std::nullopt;
    std::string value(64, '\0');
    // Goes in as the room in the buffer and comes back as the bytes stored, hence the resize
    // below. A value over 64 bytes would make the query fail and read as nullopt.
    DWORD size = static_cast<DWORD>(value.size()), type = 0;
    if (::RegQueryValueExW(key.get(), L"Starvane Companion", nullptr, &type,
                           reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    value.resize(size);
    return value;
  }

  // Makes the approval key when it is missing, so it exists for the rest of the test. The length
  // comes from the view, which keeps zero bytes inside the value and lets an empty one be stored.
  void set_approval(std::string_view bytes) {
    UniqueKey key = open(kApprovalKey, true);
    ASSERT_EQ(::RegSetValueExW(key.get(), L"Starvane Companion", 0, REG_BINARY,
                               reinterpret_cast<const BYTE*>(bytes.data()),
                               static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

  // A failed query fails the test here and then counts as false, so a caller expecting false can't
  // mistake an error for an entry that is off.
  bool enabled() {
    auto answer = entry()->is_enabled();
    EXPECT_TRUE(answer) << answer.error().message;
    return answer && *answer;
  }

  const std::wstring root_path_ = L"Software\\" + widen(unique_name("autostart"));
  UniqueKey root_;
};

TEST_F(LaunchAtLoginTest, EnableWritesTheQuotedPathAndOneSpaceAndNeverMakesTheApprovalKey) {
  EXPECT_FALSE(enabled());
  ASSERT_TRUE(entry()->enable());
  UniqueKey run = open(kRunKey, false);
  wchar_t text[512] = {};
  // Counted in bytes, not characters: 512 UTF-16 units are 1024 bytes.
  DWORD size = sizeof(text), type = 0;
  ASSERT_EQ(::RegQueryValueExW(run.get(), L"Starvane Companion", nullptr, &type,
                               reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The space after the closing quote belongs to the stored value.
  EXPECT_EQ(std::wstring(text), L"\"C:\\Program Files\\Starvane Companion\\é.exe\" ");
  EXPECT_TRUE(enabled());
  EXPECT_FALSE(open(kApprovalKey, false));
}

TEST_F(LaunchAtLoginTest, TheApprovalValueSwitchesTheEntryOffByItsLastEightBytes) {
  ASSERT_TRUE(entry()->enable());
  EXPECT_EQ(approval(), std::nullopt);  // no approval key yet: nothing written there
  const std::string zero8(8, '\0');
  struct Case {
    std::string value;
    bool enabled;
  };
  // All zero in the last eight bytes means on, anything else there means off, and fewer than eight
  // bytes means on. The second and third cases both begin with 3 but differ in the tail, so the
  // first byte decides nothing. The explicit length 4 keeps the zeros, where a bare literal would
  // end at the first one.
  const Case cases[] = {
      {std::string("\x02") + std::string(11, '\0'), true},
      {std::string("\x03\0\0\0", 4) + "\x91\x5c\x2a\x13\x8e\x4f\xd9\x01", false},  // off, stamped
      {std::string("\x03\0\0\0", 4) + zero8, true},
      {std::string(7, '\0') + "\x01", false},      // exactly eight bytes, the last not zero
      {std::string("\x03\x01\x01\x01", 4), true},  // shorter than eight: approved
      {"", true},
  };
  // The Run value stays in place throughout, so only the approval bytes can change the answer.
  for (const auto& c : cases) {
    set_approval(c.value);
    EXPECT_EQ(enabled(), c.enabled) << testing::PrintToString(c.value);
  }
  // Switched off by the user: enable switches it back on with Explorer's "on" value.
  set_approval(cases[1].value);
  ASSERT_TRUE(entry()->enable());
  EXPECT_EQ(approval(), std::string("\x02") + std::string(11, '\0'));
  EXPECT_TRUE(enabled());
}

TEST_F(LaunchAtLoginTest, DisableRemovesOnlyTheRunValueAndFailsWhenItIsGone) {
  // Written first so that disable has an approval value it could wrongly delete.
  set_approval(std::string("\x02") + std::string(11, '\0'));
  ASSERT_TRUE(entry()->enable());
  ASSERT_TRUE(entry()->disable());
  EXPECT_FALSE(enabled());
  EXPECT_TRUE(approval());  // never deleted
  // The Run key is still there but its value is gone, and that is reported as an error, not as
  // success.
  auto again = entry()->disable();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, platform::windows::system_message(ERROR_FILE_NOT_FOUND));
}

TEST_F(LaunchAtLoginTest, AnEntryForAMovedProgramStillCountsAndEnableRewritesIt) {
  ASSERT_TRUE(platform::windows::make_registry_launch_at_login(
                  root_.get(), {.product_name = "Starvane Companion",
                                .app_id = "x",
                                .executable = L"D:\\old place\\starvane.exe"})
                  ->enable());
  // entry() is built for kExecutable while the value names the D: path, so the query goes by the
  // value being there and not by the path in it.
  EXPECT_TRUE(enabled());
  ASSERT_TRUE(entry()->enable());
  UniqueKey run = open(kRunKey, false);
  wchar_t text[512] = {};
  DWORD size = sizeof(text);
  ::RegQueryValueExW(run.get(), L"Starvane Companion", nullptr, nullptr,
                     reinterpret_cast<BYTE*>(text), &size);
  EXPECT_EQ(std::wstring(text), L"\"" + kExecutable.wstring() + L"\" ");
}

TEST_F(LaunchAtLoginTest, WithoutARunKeyTheQueryFails) {
  ::RegDeleteTreeW(root_.get(), kRunKey);
  // A missing key is an error, unlike a missing value, which answers false in the first test.
  auto answer = entry()->is_enabled();
  EXPECT_FALSE(answer);
  EXPECT_FALSE(entry()->enable());
}

// The real thing: the user's own Run key, under a name no one else uses.
TEST(LaunchAtLoginUserKeyTest, EnableAndDisableTheCurrentUsersRunValue) {
  // A name of its own keeps the test off any real entry in the user's Run key.
  const std::string name = unique_name("Starvane Companion");
  auto entry = platform::make_launch_at_login(
      {.product_name = name, .app_id = "x", .executable = kExecutable});
  ASSERT_TRUE(entry->enable());
  wchar_t text[512] = {};
  DWORD size = sizeof(text);
  // RRF_RT_REG_SZ makes the call fail for a value of another type, so the type needs no check of
  // its own.
  EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kRunKey, widen(name).c_str(), RRF_RT_REG_SZ, nullptr,
                           text, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(text), L"\"" + kExecutable.wstring() + L"\" ");
  auto on = entry->is_enabled();
  ASSERT_TRUE(on);
  EXPECT_TRUE(*on);
  ASSERT_TRUE(entry->disable());
  auto off = entry->is_enabled();
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
}

}  // namespace
}  // namespace sv::test::windows
