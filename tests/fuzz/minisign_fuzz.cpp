// Fuzz target: minisign signature and key texts as the update manifest and the build hand them
// over. Parsing answers with a value or a reason; a signature is checked against a real key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "updater/minisign.h"

namespace {

using namespace sv::updater;

// A throw-away key pair made for this target; the seed corpus holds its signatures over kData,
// so mutations reach every step of the check.
constexpr std::string_view kPublicKey =
    "untrusted comment: minisign public key 88E3FC14392BFC6\n"
    "RWTGv5JDwT+OCBWy5+M0X228AiURfghbJ6yiyTWF1mt7vC62aDgjfDmN\n";
constexpr std::string_view kPublicKeyBase64 =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODhFM0ZDMTQzOTJCRkM2ClJXVEd2NUpEd1Qr"
    "T0NCV3k1K00wWDIyOEFpVVJmZ2hiSjZ5aXlUV0YxbXQ3dkM2MmFEZ2pmRG1OCg==";
constexpr std::string_view kData = "fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const PublicKey key = [] {
    auto parsed = parse_public_key(kPublicKey);
    if (!parsed.ok()) __builtin_trap();
    return *parsed;
  }();

  (void)parse_public_key(text);
  (void)decode_base64(text);
  auto signature = parse_signature(text);
  bool valid = signature.ok() && verify(key, *signature, kData).ok();
  // The same text through the path the updater takes, base64 and all.
  (void)verify_update(text, text, kData);
  if (auto decoded = decode_base64(text); decoded.ok()) {
    bool valid_as_base64 = verify_update(kPublicKeyBase64, text, kData).ok();
    if (valid_as_base64 && !(parse_signature(*decoded).ok())) __builtin_trap();
  }
  // A signature holds for the bytes it was made over and nothing else.
  if (valid && verify(key, *signature, "fuzz!").ok()) __builtin_trap();
  return 0;
}
