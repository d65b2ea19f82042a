/*
 * Tests keeping secrets in a file when the system keyring cannot be used, and the rule for key
 * names. The SecretStore gets a keyring whose calls all fail, so what set keeps must go through
 * FileSecrets and be found again by get. Results nest: the outer one says whether the call worked,
 * the optional inside it whether the key exists.
 */
#include "secret/secret_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/private_access.h"
#include "support/scratch.h"

namespace sv::secret {
namespace {

using TempDir = test::ScratchFolder;

// A keyring that is not there, as on a desktop without a Secret Service.
class AbsentKeyring : public SecretBackend {
 public:
  Result<std::optional<std::string>> get(const std::string&) override { return Fail("no keyring"); }
  Status set(const std::string&, const std::string&) override { return Fail("no keyring"); }
  Status remove(const std::string&) override { return Fail("no keyring"); }
};

TEST(SecretStoreTest, WithoutAKeyringSecretsLiveInAPrivateFile) {
  TempDir dir;
  auto file = dir.path() / "data" / "secrets";
  SecretStore store(std::make_unique<AbsentKeyring>(), std::make_unique<FileSecrets>(file));

  // Nothing has been written yet, so a missing file must read as success with no value, not as an
  // error.
  EXPECT_FALSE(store.get("deviceToken")->has_value());
  ASSERT_TRUE(store.set("deviceToken", "tok-1").ok());
  ASSERT_TRUE(store.set("other", "x").ok());
  EXPECT_EQ(**store.get("deviceToken"), "tok-1");

  EXPECT_TRUE(test::only_user_can_access(file));
  EXPECT_TRUE(test::only_user_can_access(file.parent_path()));

  ASSERT_TRUE(store.remove("deviceToken").ok());
  EXPECT_FALSE(store.get("deviceToken")->has_value());
  EXPECT_EQ(**store.get("other"), "x");
}

TEST(SecretStoreTest, ADamagedFileIsReplacedNotFatal) {
  TempDir dir;
  auto file = dir.path() / "secrets";
  // The temporary stream closes at the end of this statement, so the broken text is on disk before
  // it is read.
  std::ofstream(file) << "{not json";
  FileSecrets secrets(file);
  EXPECT_FALSE(secrets.get("deviceToken")->has_value());
  ASSERT_TRUE(secrets.set("deviceToken", "tok-2").ok());
  EXPECT_EQ(**secrets.get("deviceToken"), "tok-2");
}

TEST(SecretStoreTest, KeysAreShortPlainNames) {
  for (const char* key : {"deviceToken", "a.b_c-1"}) EXPECT_TRUE(check_key(key).ok()) << key;
  // Built with an explicit length of 3, the last key keeps its zero byte; without it the string
  // would be just "a".
  for (std::string key : {std::string(), std::string("../x"), std::string("a b"),
                          std::string(65, 'k'), std::string("a\0b", 3)}) {
    EXPECT_FALSE(check_key(key).ok()) << key;
  }
}

}  // namespace
}  // namespace sv::secret
