// The device token's round trip through Wine's Credential Manager.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <wincred.h>

#include "secret/keyring.h"
#include "windows/win_support.h"

namespace sv::test::windows {
namespace {

class CredentialKeyringTest : public testing::Test {
 protected:
  void TearDown() override {
    for (const char* key : {"deviceToken", "other"}) {
      (void)keyring_->remove(key);
      (void)neighbour_->remove(key);
    }
  }

  const std::string app_id_ = unique_name("keyring");
  std::unique_ptr<secret::SecretBackend> keyring_ = secret::make_keyring(app_id_);
  std::unique_ptr<secret::SecretBackend> neighbour_ = secret::make_keyring(app_id_ + "-other");
};

TEST_F(CredentialKeyringTest, ValuesComeBackByteForByteUntilRemoved) {
  auto missing = keyring_->get("deviceToken");
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_FALSE(*missing);

  // UTF-8 and a zero byte: the credential keeps bytes, not text.
  const std::string token = std::string("tök€n-\0-𝄞", 16);
  ASSERT_TRUE(keyring_->set("deviceToken", token));
  ASSERT_TRUE(keyring_->set("other", "second"));
  auto found = keyring_->get("deviceToken");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, token);

  ASSERT_TRUE(keyring_->set("deviceToken", "replaced"));
  EXPECT_EQ(*keyring_->get("deviceToken"), std::optional<std::string>("replaced"));

  // Filed under the application identifier: another one sees nothing of it.
  EXPECT_FALSE(*neighbour_->get("deviceToken"));

  ASSERT_TRUE(keyring_->remove("deviceToken"));
  EXPECT_FALSE(*keyring_->get("deviceToken"));
  EXPECT_EQ(*keyring_->get("other"), std::optional<std::string>("second"));
  EXPECT_TRUE(keyring_->remove("deviceToken"));  // already gone is not an error
}

TEST_F(CredentialKeyringTest, AValueLongerThanTheSystemKeepsIsRefusedAndTheOldOneStays) {
  ASSERT_TRUE(keyring_->set("deviceToken", "kept"));
  EXPECT_FALSE(keyring_->set("deviceToken", std::string(CRED_MAX_CREDENTIAL_BLOB_SIZE + 1, 'x')));
  EXPECT_EQ(*keyring_->get("deviceToken"), std::optional<std::string>("kept"));
}

}  // namespace
}  // namespace sv::test::windows
