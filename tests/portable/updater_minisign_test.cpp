// Signatures made by the real minisign tool (in-process where it is not installed), checked by
// the companion's verifier.
#include <gtest/gtest.h>

#include <memory>

#include "support/minisign_files.h"
#include "support/scratch.h"
#include "updater/minisign.h"

namespace sv::updater {
namespace {

using test::base64;
using test::read_bytes;

// Key pairs, data and signatures are made once for the suite and then only read. Tests that need a
// damaged key, signature or file change their own copy, so they do not affect each other. "signer"
// plays the trusted key, "stranger" a valid but different one.
class MinisignTest : public ::testing::Test {
 protected:
  // The order matters: signing reads both the secret key and build.deb from the folder, so they
  // must exist first.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::ScratchFolder>();
    for (const char* name : {"signer", "stranger"}) {
      test::make_minisign_keys(*dir_ / (std::string(name) + ".pub"),
                               *dir_ / (std::string(name) + ".key"));
    }
    data_ = "a build of the companion\n" + std::string(70000, '\x7f');
    test::write_bytes(*dir_ / "build.deb", data_);
    sign("signer", "prehashed.minisig", false);
    sign("signer", "legacy.minisig", true);
    sign("stranger", "stranger.minisig", false);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static void sign(const std::string& key, const std::string& out, bool legacy) {
    test::minisign_sign(*dir_ / (key + ".key"), *dir_ / "build.deb", *dir_ / out, legacy);
  }
  static std::string text(const std::string& name) { return read_bytes(*dir_ / name); }
  static PublicKey key(const std::string& name) {
    // A broken fixture throws, since ASSERT macros cannot be used in a function that returns a
    // value.
    auto parsed = parse_public_key(text(name + ".pub"));
    if (!parsed) throw std::runtime_error(parsed.error().message);
    return *parsed;
  }
  // Takes the text rather than a file name, so that edited signatures can go through the same
  // parser.
  static Signature signature(const std::string& text) {
    auto parsed = parse_signature(text);
    if (!parsed) throw std::runtime_error(parsed.error().message);
    return *parsed;
  }

  // Static because SetUpTestSuite runs without a fixture object, while GoogleTest creates a new
  // object for each test.
  static inline std::unique_ptr<test::ScratchFolder> dir_;
  static inline std::string data_;
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheTrustedKey) {
  auto prehashed = signature(text("prehashed.minisig"));
  auto legacy = signature(text("legacy.minisig"));
  EXPECT_TRUE(prehashed.prehashed);
  EXPECT_FALSE(legacy.prehashed);
  for (const auto* sig : {&prehashed, &legacy}) {
    auto checked = verify(key("signer"), *sig, data_);
    EXPECT_TRUE(checked.ok()) << checked.error().message;
  }
  // As the manifest and the build settings carry them: both in base64.
  auto wrapped =
      verify_update(base64(text("signer.pub")), base64(text("prehashed.minisig")), data_);
  EXPECT_TRUE(wrapped.ok()) << wrapped.error().message;
}

TEST_F(MinisignTest, RefusesAnythingChanged) {
  auto good = signature(text("prehashed.minisig"));
  // Looks for a part of the message, as the full text may carry details such as key ids. A failed
  // ASSERT leaves only this lambda, so the refusals after it are still tried.
  auto refuses = [&](const PublicKey& k, const Signature& s, std::string_view data,
                     std::string_view error) {
    auto checked = verify(k, s, data);
    ASSERT_FALSE(checked.ok()) << "accepted, expected: " << error;
    EXPECT_NE(checked.error().message.find(error), std::string::npos) << checked.error().message;
  };

  auto stranger = key("stranger");
  refuses(stranger, good, data_, "was signed with key");
  refuses(key("signer"), signature(text("stranger.minisig")), data_, "was signed with key");
  // Another key that claims the signer's key id.
  stranger.key_id = key("signer").key_id;
  // With the ids now equal, the key id check passes and the signature itself has to fail: a
  // matching id alone proves nothing.
  refuses(stranger, good, data_, "does not match its contents");

  std::string flipped = data_;
  // The data is 70025 bytes long, so this is byte 35012, deep in the filler: 0x7f becomes 0x7e and
  // the length stays the same.
  flipped[flipped.size() / 2] ^= 1;
  refuses(key("signer"), good, flipped, "does not match its contents");
  refuses(key("signer"), good, data_ + "x", "does not match its contents");
  refuses(key("signer"), signature(text("legacy.minisig")), flipped, "does not match its contents");

  auto bad = good;
  // The global signature covers these bytes as well, so both checks would fail; the expected
  // message shows that the one on the contents is reported first.
  bad.signature[17] ^= 0x40;
  refuses(key("signer"), bad, data_, "does not match its contents");

  // Starts again from the good signature, so that the global signature is the only thing wrong.
  bad = good;
  bad.global_signature[3] ^= 1;
  refuses(key("signer"), bad, data_, "trusted comment does not match its global signature");

  // The trusted comment edited in the signature file's text.
  std::string edited = text("prehashed.minisig");
  // The newline in the search text matters: without it, the match would be inside "untrusted
  // comment: " on the first line. The result is the position just after the prefix, so the edited
  // line still parses and is refused only by verify.
  auto at = edited.find("\ntrusted comment: ") + std::string_view("\ntrusted comment: ").size();
  edited.insert(at, "file:other.deb ");
  refuses(key("signer"), signature(edited), data_,
          "trusted comment does not match its global signature");
}

TEST_F(MinisignTest, RefusesTextThatIsNotASignatureOrKey) {
  std::string whole = text("prehashed.minisig");
  std::vector<std::string> lines;
  // Needs a newline at the end of the text: otherwise find gives npos, and end + 1 wraps round to
  // 0.
  for (std::size_t start = 0, end; start < whole.size(); start = end + 1) {
    end = whole.find('\n', start);
    lines.push_back(whole.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u);
  std::string three_lines = lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n";
  // 40 base64 characters still decode, but to 30 bytes where a signature line holds 74, so the
  // length has to be checked.
  std::string half_signature =
      lines[0] + "\n" + lines[1].substr(0, 40) + "\n" + lines[2] + "\n" + lines[3] + "\n";
  // Likewise 44 characters give at most 33 bytes, short of the 64 of a global signature.
  std::string half_global =
      lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3].substr(0, 44) + "\n";
  std::string no_trusted_prefix =
      lines[0] + "\n" + lines[1] + "\n" + lines[2].substr(8) + "\n" + lines[3] + "\n";
  for (const auto& broken :
       {three_lines, half_signature, half_global, no_trusted_prefix, whole.substr(0, 20),
        std::string(), std::string("untrusted comment: x\n!!!!\ntrusted comment: y\n!!!!\n")}) {
    EXPECT_FALSE(parse_signature(broken).ok()) << broken;
  }
  // A CRLF copy of the file still reads.
  std::string crlf;
  // Verified and not just parsed: a carriage return left on the trusted comment would break the
  // global signature.
  for (const auto& line : lines) crlf += line + "\r\n";
  EXPECT_TRUE(verify(key("signer"), signature(crlf), data_).ok());

  EXPECT_TRUE(parse_public_key(text("signer.pub")).ok());
  std::string pub = text("signer.pub");
  EXPECT_TRUE(parse_public_key(pub.substr(pub.find('\n') + 1)).ok());  // the key line alone
  // Cuts into the key line itself, not just its newline.
  EXPECT_FALSE(parse_public_key(pub.substr(0, pub.size() - 10)).ok());
  EXPECT_FALSE(parse_public_key(lines[1]).ok());  // a signature line is no key

  // Compares whole messages, so each case also shows which of the two inputs was blamed.
  auto fails_with = [&](std::string_view key_b64, std::string_view sig_b64,
                        std::string_view error) {
    auto checked = verify_update(key_b64, sig_b64, data_);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().message, error);
  };
  fails_with("", base64(whole), "this build has no update public key");
  fails_with(base64(text("signer.pub")), "not base64!", "the update signature is not base64");
  fails_with("%%%", base64(whole), "the update public key is not base64");
}

}  // namespace
}  // namespace sv::updater
