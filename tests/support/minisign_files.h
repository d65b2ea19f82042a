// Key pairs and signatures in minisign's file formats. Where the minisign tool is installed
// (Linux) they are made by it, so the verifier is checked against the real thing; elsewhere
// (Windows) libsodium makes the same formats in-process.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sv::test {

// A public key file (minisign's .pub) and a secret key file for minisign_sign, unencrypted.
void make_minisign_keys(const std::filesystem::path& public_key,
                        const std::filesystem::path& secret_key);

// Writes the signature of `file` to `signature`: prehashed (BLAKE2b-512), or the legacy form that
// signs the bytes themselves.
void minisign_sign(const std::filesystem::path& secret_key, const std::filesystem::path& file,
                   const std::filesystem::path& signature, bool legacy = false);

// Plain base64 with padding, as the manifest and the build settings carry these files.
std::string base64(std::string_view bytes);

}  // namespace sv::test
