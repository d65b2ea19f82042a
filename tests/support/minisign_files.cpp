/*
 * Makes key pairs and signature files in minisign's format. On Windows libsodium does the
 * cryptography and the files are put together here; elsewhere the minisign tool is run for both. A
 * signature must be made with a secret key file from the same branch, because the Windows one has
 * a layout of its own.
 */
#include "support/minisign_files.h"

#include <sodium.h>

#include <stdexcept>
#include <string>

#include "support/scratch.h"

namespace sv::test {

std::string base64(std::string_view bytes) {
  // The length counts a terminating NUL: 3 bytes need 5 characters, 4 of them text.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

#ifdef _WIN32
namespace {

constexpr std::size_t kKeyIdSize = 8;

// Gives the raw signature bytes. `secret` must be a whole libsodium secret key; its length is not
// checked here.
std::string sign_detached(std::string_view secret, std::string_view message) {
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(secret.data()));
  return signature;
}

}  // namespace

// The secret key file here is ours alone: the key id followed by libsodium's secret key.
void make_minisign_keys(const std::filesystem::path& public_key,
                        const std::filesystem::path& secret_key) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  std::string id(kKeyIdSize, '\0'), pk(crypto_sign_PUBLICKEYBYTES, '\0'),
      sk(crypto_sign_SECRETKEYBYTES, '\0');
  randombytes_buf(id.data(), id.size());
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()),
                      reinterpret_cast<unsigned char*>(sk.data()));
  std::string id_hex(kKeyIdSize * 2 + 1, '\0');
  // minisign shows the id as the little-endian number it is.
  std::string reversed(id.rbegin(), id.rend());
  // Id bytes 01 02 03 04 05 06 07 08 become "0807060504030201". The buffer has 17 characters, and
  // the last, a NUL, is dropped afterwards.
  sodium_bin2hex(id_hex.data(), id_hex.size(),
                 reinterpret_cast<const unsigned char*>(reversed.data()), reversed.size());
  id_hex.pop_back();
  for (char& c : id_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The encoded line holds the id in its stored order; only the comment shows it reversed.
  write_bytes(public_key, "untrusted comment: minisign public key " + id_hex + "\n" +
                              base64("Ed" + id + pk) + "\n");
  write_bytes(secret_key, id + sk);
}

void minisign_sign(const std::filesystem::path& secret_key, const std::filesystem::path& file,
                   const std::filesystem::path& signature, bool legacy) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  const std::string secret = read_bytes(secret_key);
  // 8 bytes of id and 64 of key make 72; any other size is refused before the file is split.
  if (secret.size() != kKeyIdSize + crypto_sign_SECRETKEYBYTES) {
    throw std::runtime_error("not a secret key file: " + secret_key.string());
  }
  // The id goes into the signature as well, so a verifier can tell which public key it belongs to.
  const std::string id = secret.substr(0, kKeyIdSize);
  const std::string sk = secret.substr(kKeyIdSize);
  const std::string data = read_bytes(file);
  std::string signed_part = data;
  // The legacy form signs the file's own bytes, the other their 64-byte BLAKE2b hash. The tag
  // written below, "Ed" or "ED", tells a verifier which, so the two choices must agree.
  if (!legacy) {
    signed_part.assign(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(signed_part.data()), signed_part.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
  }
  const std::string sig = sign_detached(sk, signed_part);
  // With a fixed time, the same key and file give the same signature file, since Ed25519 signing
  // is deterministic.
  const std::string trusted =
      "timestamp:1765800000\tfile:" + file.filename().string() + (legacy ? "" : "\thashed");
  // Signs the signature together with the trusted comment, so changing either one breaks it. The
  // "trusted comment: " label is not covered.
  const std::string global = sign_detached(sk, sig + trusted);
  write_bytes(signature, "untrusted comment: signature from minisign secret key\n" +
                             base64((legacy ? "Ed" : "ED") + id + sig) +
                             "\ntrusted comment: " + trusted + "\n" + base64(global) + "\n");
}
#else
void make_minisign_keys(const std::filesystem::path& public_key,
                        const std::filesystem::path& secret_key) {
  // -W makes a key without a password, so the tool does not stop to ask for one.
  run_tool({"minisign", "-G", "-W", "-p", public_key.string(), "-s", secret_key.string()});
}

void minisign_sign(const std::filesystem::path& secret_key, const std::filesystem::path& file,
                   const std::filesystem::path& signature, bool legacy) {
  std::vector<std::string> argv = {"minisign", "-S",          "-s", secret_key.string(),
                                   "-m",       file.string(), "-x", signature.string()};
  if (legacy) argv.push_back("-l");
  run_tool(argv);
}
#endif

}  // namespace sv::test
