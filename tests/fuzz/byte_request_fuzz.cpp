// Fuzz target: the method and path of a request on the private origin's byte path, which any
// page can send. A request is read or refused; one that is read names a token without a slash,
// an id when its kind needs one (and a body a piece number), the method its kind allows, and writing it back gives the path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/wire.h"

// The first byte picks the method; the rest is the path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sv::bridge::wire;
  if (size == 0) return 0;
  static constexpr std::string_view kMethods[] = {"GET", "POST", "PUT", "get", ""};
  const std::string_view method = kMethods[data[0] % std::size(kMethods)];
  const std::string_view path(reinterpret_cast<const char*>(data + 1), size - 1);
  auto request = read_byte_request(method, path);
  if (!request.ok()) {
    if (request.error().message.empty()) __builtin_trap();
    return 0;
  }
  if (!is_byte_path(path)) __builtin_trap();
  if (request->token.empty() || request->token.find('/') != std::string::npos) __builtin_trap();
  std::string rebuilt = std::string(kBytePath) + request->token + "/";
  switch (request->kind) {
    case ByteRequest::Kind::kBody:
      if (request->piece == 0) __builtin_trap();
      rebuilt += "body/" + std::to_string(request->id) + "/" + std::to_string(request->piece);
      break;
    case ByteRequest::Kind::kTakeBytes:
      rebuilt += "bytes/" + std::to_string(request->id);
      break;
    case ByteRequest::Kind::kPutBytes:
      if (request->id != 0) __builtin_trap();
      rebuilt += "bytes";
      break;
  }
  bool posts = request->kind == ByteRequest::Kind::kPutBytes;
  if (method != (posts ? "POST" : "GET")) __builtin_trap();
  if (!posts && request->id == 0) __builtin_trap();
  if (rebuilt != path) __builtin_trap();
  return 0;
}
