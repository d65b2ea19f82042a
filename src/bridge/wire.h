// The bridge's wire, the same for every web view: what a call looks like as text, what a reply
// looks like, how bytes travel beside them, and the limits that hold whatever the page sends.
//
// A call is one text: the envelope, a compact JSON object whose leading members are "token",
// "cmd" and "id" (so the shell can decide who calls before it reads the rest), then "args";
// optionally followed by "\n" and a body part, "b" + base64 for a few bytes or "t" + the ticket
// under which the page has already handed the bytes to the private origin's byte path.
//
// A reply is one text: "j" + JSON for a value, "b" + base64 for bytes, "t" + ticket for bytes
// waiting on the byte path, "e" + message for a failure. A web view that answers a posted
// message with a value (WebKit) hands the reply back as that value; one that cannot (WebView2)
// posts it back framed with the call's id: the id in decimal, ":", the reply.
//
// The byte path lives on the shell's private origin, under kBytePath + token + "/":
//   GET  …/body/<rid>/<n>   piece n (1, 2, …) of a native fetch's response body, whole: each
//                           address answers once, and the next is asked for only after the
//                           last was answered; 204 marks the end;
//   POST …/bytes            bytes for a later call; answers with their ticket as text;
//   GET  …/bytes/<ticket>   the bytes of a "t" reply, read once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/payload.h"

namespace sv::bridge::wire {

using CallId = std::uint64_t;
using Ticket = std::uint64_t;

// The largest real call (a native fetch's settings and headers) is a few KiB; 1 MiB is far more
// than any needs, and a flood is refused before anyone reads it. The depth bound keeps a hostile
// page from exhausting the stack.
inline constexpr std::size_t kMaxEnvelopeBytes = 1u << 20;
inline constexpr int kMaxEnvelopeDepth = 64;
// No body a page sends or receives in one piece is larger.
inline constexpr std::size_t kMaxBodyBytes = 16u << 20;
// Below this, bytes cost less as base64 inside the text than as a second request.
inline constexpr std::size_t kInlineBytesBelow = 16u << 10;

struct Envelope {
  std::string command;
  Json args;
  // Proof, known only to the shell's own pages, that the call comes from one of them.
  std::string token;
  CallId id = 0;
};
Result<Envelope> parse_envelope(std::string_view text);

// The call's name, token and id, read from the envelope's leading members only: reading stops at
// the first member that holds an object or an array, so deciding who calls costs a caller nothing
// it could make large.
struct CallHead {
  std::string command;
  std::string token;
  CallId id = 0;
};
Result<CallHead> read_call_head(std::string_view text);

// A call text cut into its envelope and, when there is one, its body part (still encoded).
struct CallParts {
  std::string_view envelope;
  std::optional<std::string_view> body;
};
CallParts split_call(std::string_view message);

// A body part: bytes carried inline, or the ticket of bytes handed over beforehand.
struct BodyPart {
  std::optional<Bytes> bytes;
  std::optional<Ticket> ticket;
};
Result<BodyPart> read_body_part(std::string_view part);
// The failure of a body over kMaxBodyBytes.
Error body_too_big();

std::string json_reply(const Json& value);
std::string bytes_reply(std::span<const std::uint8_t> bytes);
std::string ticket_reply(Ticket ticket);
std::string failure_reply(std::string_view message);
// A reply as a web view without reply values posts it back.
std::string framed_reply(CallId id, std::string_view reply);

std::string to_base64(std::span<const std::uint8_t> bytes);
std::optional<Bytes> from_base64(std::string_view text);
// A decimal number without sign or leading zeros that fits; nothing otherwise.
std::optional<std::uint64_t> read_number(std::string_view text);

// --- The private origin's byte path.
inline constexpr std::string_view kBytePath = "/__bridge/";

struct ByteRequest {
  enum class Kind { kBody, kPutBytes, kTakeBytes };
  Kind kind = Kind::kBody;
  std::string token;
  std::uint64_t id = 0;     // the rid or the ticket; 0 for kPutBytes
  std::uint64_t piece = 0;  // kBody: the piece's number, from 1
};
// Whether a path of the private origin belongs to the byte path at all.
bool is_byte_path(std::string_view path);
// The request a method and path of the byte path make; a failure text otherwise.
Result<ByteRequest> read_byte_request(std::string_view method, std::string_view path);

}  // namespace sv::bridge::wire
