#include "secret/secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace sv::secret {
namespace {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sv-secret-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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

  EXPECT_FALSE(store.get("deviceToken")->has_value());
  ASSERT_TRUE(store.set("deviceToken", "tok-1").ok());
  ASSERT_TRUE(store.set("other", "x").ok());
  EXPECT_EQ(**store.get("deviceToken"), "tok-1");

  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);

  ASSERT_TRUE(store.remove("deviceToken").ok());
  EXPECT_FALSE(store.get("deviceToken")->has_value());
  EXPECT_EQ(**store.get("other"), "x");
}

TEST(SecretStoreTest, ADamagedFileIsReplacedNotFatal) {
  TempDir dir;
  auto file = dir.path() / "secrets";
  std::ofstream(file) << "{not json";
  FileSecrets secrets(file);
  EXPECT_FALSE(secrets.get("deviceToken")->has_value());
  ASSERT_TRUE(secrets.set("deviceToken", "tok-2").ok());
  EXPECT_EQ(**secrets.get("deviceToken"), "tok-2");
}

TEST(SecretStoreTest, KeysAreShortPlainNames) {
  for (const char* key : {"deviceToken", "a.b_c-1"}) EXPECT_TRUE(check_key(key).ok()) << key;
  for (std::string key : {std::string(), std::string("../x"), std::string("a b"),
                          std::string(65, 'k'), std::string("a\0b", 3)}) {
    EXPECT_FALSE(check_key(key).ok()) << key;
  }
}

}  // namespace
}  // namespace sv::secret
