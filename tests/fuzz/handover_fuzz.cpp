// Fuzz target: what a second launch (or any local process) sends the running copy over the
// single-instance channel. Messages arrive in pieces; payloads are read as directory and
// arguments, and reading what was built from a reading gives the same reading.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/utf8.h"
#include "single_instance/handover.h"

namespace {

using namespace sv::single_instance;

bool same(const Handover& a, const Handover& b) {
  return a.working_directory == b.working_directory && a.arguments == b.arguments;
}

}  // namespace

// The first byte sets the size of the pieces the message arrives in; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = data[0] % 16 + 1;
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  MessageReader reader;
  for (std::size_t at = 0;
       at < stream.size() && reader.state() == MessageReader::State::kIncomplete; at += piece) {
    reader.feed(stream.substr(at, piece));
  }
  MessageReader whole;
  whole.feed(stream);
  if (whole.state() != reader.state()) __builtin_trap();
  if (reader.state() == MessageReader::State::kHandover && reader.payload() != whole.payload()) {
    __builtin_trap();
  }

  Handover first = parse_payload(stream);
  if (!sv::is_valid_utf8(first.working_directory)) __builtin_trap();
  for (const auto& argument : first.arguments) {
    if (!sv::is_valid_utf8(argument)) __builtin_trap();
  }
  // A sender always names at least its program; the format cannot tell no arguments from one
  // empty one.
  if (!first.arguments.empty()) {
    Handover again = parse_payload(build_payload(first.working_directory, first.arguments));
    if (!same(first, again)) __builtin_trap();
  }

  MessageReader framed;
  std::string message = encode_message(kHandoverTag, stream);
  framed.feed(message);
  bool fits = stream.size() <= kMaxPayloadBytes;
  if (fits != (framed.state() == MessageReader::State::kHandover)) __builtin_trap();
  if (fits && framed.payload() != stream) __builtin_trap();
  return 0;
}
