/*
 * build_payload and encode_message make up the sending side, MessageReader and parse_payload the
 * receiving one. The reader collects the eight header bytes, judges tag and length, and only then
 * stores payload; once it reaches a final state it takes nothing more.
 */
#include "single_instance/handover.h"

#include <algorithm>
#include <iterator>

#include "common/utf8.h"

namespace sv::single_instance {
namespace {

constexpr std::size_t kHeaderBytes = 8;

std::uint32_t read_u32(std::string_view bytes) {
  std::uint32_t value = 0;
  // The cast stops bytes from 0x80 up from being sign-extended into the higher bits. The bytes 00
  // 00 06 06 give 6 * 256 + 6 = 1542.
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

}  // namespace

std::string build_payload(const std::optional<std::string>& working_directory,
                          const std::vector<std::string>& arguments) {
  std::string payload;
  if (working_directory && is_valid_utf8(*working_directory)) payload = *working_directory;
  // The bar is written even without a directory, so the first piece is still the directory's
  // place: no directory and the argument "app" give "|app" and the zero byte.
  payload += '|';
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) payload += '|';
    payload += arguments[i];
  }
  payload += '\0';
  return payload;
}

Handover parse_payload(std::string_view payload) {
  if (auto zero = payload.find('\0'); zero != std::string_view::npos) {
    payload = payload.substr(0, zero);
  }
  std::string text = repair_utf8(payload);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Even an empty text yields one piece, so front() and begin() + 1 below are valid.
  while (true) {
    auto bar = text.find('|', start);
    pieces.push_back(
        text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  Handover handover;
  handover.working_directory = std::move(pieces.front());
  handover.arguments.assign(std::make_move_iterator(pieces.begin() + 1),
                            std::make_move_iterator(pieces.end()));
  return handover;
}

std::string encode_message(std::uint32_t tag, std::string_view payload) {
  std::string message;
  message.reserve(kHeaderBytes + payload.size());
  append_u32(message, tag);
  append_u32(message, static_cast<std::uint32_t>(payload.size()));
  message.append(payload);
  return message;
}

MessageReader::State MessageReader::feed(std::string_view bytes) {
  if (state_ != State::kIncomplete) return state_;
  if (header_.size() < kHeaderBytes) {
    // The header may arrive split: with 5 bytes held and 10 arriving, 3 complete it and 7 go on to
    // the payload.
    auto take = std::min(kHeaderBytes - header_.size(), bytes.size());
    header_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (header_.size() < kHeaderBytes) return state_;
    tag_ = read_u32(header_);
    length_ = read_u32(std::string_view(header_).substr(4));
    // The length is checked before the reserve below, which therefore never asks for more than 1
    // MiB.
    if (tag_ != kHandoverTag || length_ > kMaxPayloadBytes) return state_ = State::kIgnored;
    payload_.reserve(length_);
  }
  auto take = std::min<std::size_t>(length_ - payload_.size(), bytes.size());
  payload_.append(bytes.substr(0, take));
  // A length of zero completes the message as soon as the header is in.
  if (payload_.size() == length_) state_ = State::kHandover;
  return state_;
}

}  // namespace sv::single_instance
