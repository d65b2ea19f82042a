// What a second launch hands to the running copy: its working directory and its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv::single_instance {

// Marks a hand-over message; anything else on the channel is answered and ignored.
inline constexpr std::uint32_t kHandoverTag = 1542;
// Larger payloads are refused unread, so a stray client cannot make the running copy hoard memory.
inline constexpr std::size_t kMaxPayloadBytes = 1024 * 1024;
// The running copy's one-byte answer once it has handled (or ignored) a message.
inline constexpr char kAnswer = 1;

struct Handover {
  std::string working_directory;
  std::vector<std::string> arguments;  // the program path first
};

// The payload: the directory, "|", the arguments joined with "|", then one zero byte. A directory
// that is unknown or not valid UTF-8 travels as empty text.
std::string build_payload(const std::optional<std::string>& working_directory,
                          const std::vector<std::string>& arguments);

// Reads up to the first zero byte, repairs invalid UTF-8 with U+FFFD and splits at every "|":
// the first piece is the directory, the rest are the arguments.
Handover parse_payload(std::string_view payload);

// On the wire a message is the tag and the payload length (both 32-bit, big-endian), then the
// payload.
std::string encode_message(std::uint32_t tag, std::string_view payload);

// Collects one message from bytes as they arrive; bytes after a complete message are not read.
class MessageReader {
 public:
  enum class State {
    kIncomplete,  // needs more bytes
    kHandover,    // a complete message with the hand-over tag
    kIgnored,     // another tag or an oversized length: answer and drop
  };

  State feed(std::string_view bytes);
  State state() const { return state_; }
  // Valid once the state is kHandover.
  const std::string& payload() const { return payload_; }

 private:
  std::string header_;
  std::string payload_;
  std::uint32_t tag_ = 0;
  std::uint32_t length_ = 0;
  State state_ = State::kIncomplete;
};

}  // namespace sv::single_instance
