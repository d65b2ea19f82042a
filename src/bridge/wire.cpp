/*
 * Turns call texts, body parts and byte-path addresses into typed values, and replies into text,
 * keeping no state between calls. A message is first cut by `split_call`; its envelope can then be
 * read cheaply by `read_call_head` or in full by `parse_envelope`, while its body part goes to
 * `read_body_part`. Input that does not fit comes back as an error value or an empty optional.
 * Tokens are only extracted here; comparing them is left to the caller.
 */
#include "bridge/wire.h"

#include <sodium.h>

#include <charconv>

#include "common/bounded_json.h"
#include "common/text.h"

namespace sv::bridge::wire {
namespace {

// Length of the padded base64 of the largest body: 16 MiB rounds up to 5592406 groups of three
// bytes, so 22369624 characters.
constexpr std::size_t kMaxBodyText = (kMaxBodyBytes + 2) / 3 * 4;

// Reads top-level members until it meets a container; whatever follows stays unread.
class HeadReader : public nlohmann::json_sax<Json> {
 public:
  // Members not reached before the stop keep their defaults: empty text, or id 0.
  CallHead head;
  bool object = false;
  bool broken = false;  // the text ended or went wrong before reading stopped

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t value) override {
    // A negative or fractional id arrives through another event and is passed over.
    if (object && key_ == "id") head.id = value;
    return scalar();
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (!object) return false;
    if (key_ == "cmd") head.command = value;
    if (key_ == "token") head.token = value;
    return true;
  }
  bool start_object(std::size_t) override {
    // A second object is a nested one: `{"id":7,"args":{` stops here with id 7 already stored.
    if (object) return false;
    object = true;
    return true;
  }
  bool key(string_t& name) override {
    key_ = name;
    return true;
  }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    broken = true;
    return false;
  }

 private:
  // False until the outer object opens, so a bare `5` or `null` ends the parse and is refused by
  // `read_call_head`.
  bool scalar() const { return object; }
  std::string key_;
};

Error malformed(std::string what) {
  return Fail(Errc::invalid_argument, "malformed call: " + what);
}

}  // namespace

Result<Envelope> parse_envelope(std::string_view text) {
  if (text.size() > kMaxEnvelopeBytes) return malformed("too large");
  auto parsed = read_json(
      text, {.source = "the call", .max_bytes = kMaxEnvelopeBytes, .max_depth = kMaxEnvelopeDepth});
  if (!parsed) return malformed(parsed.error().message);
  Json& call = *parsed;
  if (!call.is_object()) return malformed("not a JSON object");

  Envelope envelope;
  auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return malformed("missing command name");
  }
  envelope.command = cmd->get<std::string>();
  auto args = call.find("args");
  // Missing or null arguments become an empty object, so `args` is an object in every accepted
  // envelope.
  if (args == call.end() || args->is_null()) {
    envelope.args = Json::object();
  } else if (args->is_object()) {
    envelope.args = std::move(*args);
  } else {
    return malformed("arguments must be an object");
  }
  auto token = call.find("token");
  // A token or id of the wrong type is not an error; the field keeps its default.
  if (token != call.end() && token->is_string()) envelope.token = token->get<std::string>();
  auto id = call.find("id");
  if (id != call.end() && id->is_number_unsigned()) envelope.id = id->get<CallId>();
  return envelope;
}

Result<CallHead> read_call_head(std::string_view text) {
  if (text.size() > kMaxEnvelopeBytes) return malformed("too large");
  HeadReader reader;
  // The returned flag is ignored because a deliberate stop also yields false; only `parse_error`
  // sets `broken`. Non-strict parsing leaves text after the object unexamined.
  Json::sax_parse(text, &reader, Json::input_format_t::json, /*strict=*/false);
  if (!reader.object || reader.broken) return malformed("not a JSON object");
  return std::move(reader.head);
}

CallParts split_call(std::string_view message) {
  // A compact envelope holds no raw line break: JSON escapes them inside strings.
  std::size_t cut = message.find('\n');
  // No line break means no body. A trailing one gives a body that is present but empty, which
  // `read_body_part` refuses.
  if (cut == std::string_view::npos) return {message, std::nullopt};
  return {message.substr(0, cut), message.substr(cut + 1)};
}

Error body_too_big() {
  return Fail(Errc::invalid_argument, "request body exceeds " + byte_count_text(kMaxBodyBytes));
}

Result<BodyPart> read_body_part(std::string_view part) {
  if (part.starts_with('t')) {
    auto ticket = read_number(part.substr(1));
    // Zero is no ticket, so `t0` fails like `t` or `t07`.
    if (!ticket || *ticket == 0) return malformed("bad body ticket");
    return BodyPart{std::nullopt, *ticket};
  }
  if (!part.starts_with('b')) return malformed("unknown body part");
  // The text's length bounds the bytes before any decoding; the exact count after.
  std::string_view text = part.substr(1);
  if (text.size() > kMaxBodyText) return body_too_big();
  auto bytes = from_base64(text);
  if (!bytes) return malformed("body is not base64");
  // Text within the bound can still decode to 16 MiB plus two bytes when it has no padding.
  if (bytes->size() > kMaxBodyBytes) return body_too_big();
  return BodyPart{std::move(bytes), std::nullopt};
}

// Invalid UTF-8 in a string is written as U+FFFD; the default handler would throw instead.
std::string json_reply(const Json& value) {
  return "j" + value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string bytes_reply(std::span<const std::uint8_t> bytes) { return "b" + to_base64(bytes); }

std::string ticket_reply(Ticket ticket) { return "t" + std::to_string(ticket); }

std::string failure_reply(std::string_view message) { return "e" + std::string(message); }

// Id 7 and reply `jnull` give `7:jnull`. The first colon ends the id, so the reply may hold colons
// itself.
std::string framed_reply(CallId id, std::string_view reply) {
  std::string framed = std::to_string(id);
  framed += ':';
  framed += reply;
  return framed;
}

std::string to_base64(std::span<const std::uint8_t> bytes) {
  // The encoded length counts the terminator: three bytes need 5, and 4 remain after the pop.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the encoder's terminating zero
  return text;
}

std::optional<Bytes> from_base64(std::string_view text) {
  // Room for every whole group plus one spare, so a length that is not a multiple of four cannot
  // run short.
  Bytes bytes(text.size() / 4 * 3 + 3);
  std::size_t size = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at a foreign character without failing, so the whole
  // text must be seen to be consumed.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

std::optional<std::uint64_t> read_number(std::string_view text) {
  // The largest 64-bit value has 20 digits. `0` passes but `07` does not, which leaves each number
  // a single spelling.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Catches 20-digit values that overflow, and trailing characters such as in `12x`.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_byte_path(std::string_view path) { return path.starts_with(kBytePath); }

// After the prefix, `tok/body/7/2` yields token `tok`, id 7 and piece 2. The address is settled
// before the method, so an unknown one is not_found whatever the method.
Result<ByteRequest> read_byte_request(std::string_view method, std::string_view path) {
  auto unknown = [] { return Fail(Errc::not_found, "no such bridge resource"); };
  if (!is_byte_path(path)) return unknown();
  path.remove_prefix(kBytePath.size());
  ByteRequest request;
  std::size_t slash = path.find('/');
  if (slash == std::string_view::npos || slash == 0) return unknown();
  request.token = std::string(path.substr(0, slash));
  path.remove_prefix(slash + 1);
  slash = path.find('/');
  std::string_view kind = path.substr(0, slash);
  std::optional<std::uint64_t> id;
  std::optional<std::uint64_t> piece;
  if (slash != std::string_view::npos) {
    std::string_view numbers = path.substr(slash + 1);
    // Only a body's address has a second number: its piece.
    if (std::size_t cut = numbers.find('/'); kind == "body" && cut != std::string_view::npos) {
      piece = read_number(numbers.substr(cut + 1));
      if (!piece || *piece == 0) return unknown();
      numbers = numbers.substr(0, cut);
    }
    // `bytes/5/2` fails here because its second slash was not cut off, and `bytes/` because the
    // number is empty.
    id = read_number(numbers);
    if (!id || *id == 0) return unknown();
  }
  if (kind == "body" && id && piece) {
    request.kind = ByteRequest::Kind::kBody;
    request.piece = *piece;
  } else if (kind == "bytes" && id) {
    request.kind = ByteRequest::Kind::kTakeBytes;
  } else if (kind == "bytes" && slash == std::string_view::npos) {
    request.kind = ByteRequest::Kind::kPutBytes;
  } else {
    return unknown();
  }
  bool wants_post = request.kind == ByteRequest::Kind::kPutBytes;
  if (method != (wants_post ? "POST" : "GET")) {
    return Fail(Errc::invalid_argument, "method not allowed");
  }
  if (id) request.id = *id;
  return request;
}

}  // namespace sv::bridge::wire
