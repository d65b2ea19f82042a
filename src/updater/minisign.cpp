/*
 * Checks a minisign signature over an update's bytes with libsodium. verify_update is the whole
 * path: it removes the outer base64 from key and signature, has both texts parsed, and passes the
 * results to verify. The parsers test every decoded length before copying into the fixed-size
 * fields. Any failed step returns an error, so Ok means that both the signature over the data and
 * the one over the trusted comment matched.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace sv::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// libsodium must be set up before first use; doing it again is cheap and thread-safe.
bool sodium_ready() { return sodium_init() >= 0; }

// Dropping "\r" as well lets texts with Windows line ends parse the same way.
std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// Splits into lines at "\n", keeping every line (a trailing newline ends the last one).
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\n\nb\n" gives "a", "" and "b".
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    out.push_back(trim_line_end(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string hex_id(const KeyId& id) {
  // Minisign prints key ids as the little-endian number they are.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Walking backwards puts the most significant byte first: the bytes 01 02 03 04 05 06 07 08
  // print as 0807060504030201.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += kHex[*it >> 4];
    out += kHex[*it & 15];
  }
  return out;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return Fail("the cryptography library cannot be initialised");
  // Four characters hold three bytes, and the extra 3 cover an incomplete last group: 56
  // characters get 45 bytes of room and decode to at most 42. The resize below cuts the rest.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are set to be skipped, so a space or line break inside the text stops the
  // decoder. Because `end` is passed, libsodium leaves it to the caller to notice such an early
  // stop, hence the comparison with the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return Fail("invalid base64 text");
  }
  out.resize(length);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // The comment line is optional for a key: the bare base64 line is accepted too.
  if (lines.size() == 2 && lines[0].substr(0, kUntrusted.size()) == kUntrusted) {
    lines.erase(lines.begin());
  }
  if (lines.size() != 1) return Fail("the update public key is not a minisign public key");
  auto bytes = decode_base64(lines[0]);
  // The layout is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all, which gives the
  // offsets 2 and 10 below.
  if (!bytes || bytes->size() != 2 + 8 + 32 || bytes->substr(0, 2) != "Ed") {
    return Fail("the update public key is not a minisign public key");
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // In order: untrusted comment, signature, trusted comment, global signature. Blank lines at the
  // end are already gone, but one in between counts and shifts the rest.
  if (lines.size() != 4) {
    return Fail("the update signature is not a minisign signature: expected 4 lines, found " +
                std::to_string(lines.size()));
  }
  if (lines[0].substr(0, kUntrusted.size()) != kUntrusted) {
    return Fail("the update signature does not start with an untrusted comment");
  }
  Signature sig;
  auto main = decode_base64(lines[1]);
  // Same layout as the key, with a 64-byte signature in the last place: 74 bytes.
  if (!main || main->size() != 2 + 8 + 64) {
    return Fail("the update signature's signature line is not a minisign signature");
  }
  std::string_view algorithm = std::string_view(*main).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") {
    return Fail("the update signature uses an unknown algorithm");
  }
  // Only the case of the second letter differs: "ED" signs a hash of the data, "Ed" the data
  // itself.
  sig.prehashed = algorithm == "ED";
  std::memcpy(sig.key_id.data(), main->data() + 2, 8);
  std::memcpy(sig.signature.data(), main->data() + 10, 64);
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) {
    return Fail("the update signature has no trusted comment");
  }
  // The prefix is left out because the global signature covers just the text after it; changing
  // that text in any way here would make verify fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) {
    return Fail("the update signature's global signature is not a signature");
  }
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (!sodium_ready()) return Fail("the cryptography library cannot be initialised");
  // The id only selects a clearer error for the wrong key; it proves nothing by itself, and the
  // signature is still checked below.
  if (key.key_id != sig.key_id) {
    return Fail("the update was signed with key " + hex_id(sig.key_id) + ", not with key " +
                hex_id(key.key_id));
  }
  int checked;
  if (sig.prehashed) {
    // The signer hashed with unkeyed BLAKE2b at 64 bytes. A different digest length gives a
    // different hash, and no signature would match.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    checked = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(),
                                          key.key.data());
  } else {
    checked = crypto_sign_verify_detached(sig.signature.data(),
                                          reinterpret_cast<const unsigned char*>(data.data()),
                                          data.size(), key.key.data());
  }
  if (checked != 0) return Fail("the update's signature does not match its contents");

  // The second signature covers the 64 signature bytes followed by the trusted comment, which
  // binds the comment to this signature: one taken from another release fails here.
  std::string global(sig.signature.begin(), sig.signature.end());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0) {
    return Fail("the update signature's trusted comment does not match its global signature");
  }
  return Ok();
}

Status verify_update(std::string_view public_key_base64, std::string_view signature_base64,
                     std::string_view data) {
  // Without a key nothing can be verified, so the update is refused rather than let through
  // unchecked.
  if (public_key_base64.empty()) return Fail("this build has no update public key");
  auto key_text = decode_base64(public_key_base64);
  if (!key_text) return Fail("the update public key is not base64");
  auto key = parse_public_key(*key_text);
  if (!key) return key.error();
  // There are two layers of base64: this one wraps the signature file's whole text, and
  // parse_signature decodes the lines inside it.
  auto sig_text = decode_base64(signature_base64);
  if (!sig_text) return Fail("the update signature is not base64");
  auto sig = parse_signature(*sig_text);
  if (!sig) return sig.error();
  return verify(*key, *sig, data);
}

}  // namespace sv::updater
