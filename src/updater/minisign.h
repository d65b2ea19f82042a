// Minisign public keys and signatures, and the check of a signature over downloaded bytes.
// Everything takes plain byte strings, so untrusted input reaches it unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace sv::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  // Signatures made with "ED" sign the BLAKE2b-512 digest of the data; legacy "Ed" ones sign
  // the data itself.
  bool prehashed = true;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The key file's text (a comment line, then the key) or the key line alone.
Result<PublicKey> parse_public_key(std::string_view text);
// The signature file's four lines: comment, signature, trusted comment, global signature.
Result<Signature> parse_signature(std::string_view text);

// The signature must come from this key, be valid over `data`, and its global signature must be
// valid over the signature and the trusted comment.
Status verify(const PublicKey& key, const Signature& signature, std::string_view data);

// The update check as the release manifest and the build settings hand it over: both texts in
// base64. Fails on any undecodable part or failed check.
Status verify_update(std::string_view public_key_base64, std::string_view signature_base64,
                     std::string_view data);

// Plain base64 with padding, as the manifest and the build settings use.
Result<std::string> decode_base64(std::string_view text);

}  // namespace sv::updater
