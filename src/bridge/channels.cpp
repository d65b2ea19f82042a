/*
 * Sends numbered messages to a page callback through the sink, closed by one end marker that takes
 * the next index, and opens such channels from a text argument.
 */
#include "bridge/channels.h"

#include <charconv>
#include <string>

#include "bridge/args.h"

namespace sv::bridge {
namespace {
constexpr std::string_view kPrefix = "__CHANNEL__:";
}

void Channel::send(Json message) {
  if (ended_.load()) return;
  sink_->post(id_, next_index_.fetch_add(1), std::move(message));
}

void Channel::end() {
  // The exchange lets only the first caller post the marker, so an explicit end followed by the
  // destructor sends one.
  if (ended_.exchange(true)) return;
  sink_->post(id_, next_index_.fetch_add(1), std::nullopt);
}

Result<std::unique_ptr<Channel>> open_channel(const Json& args, std::string_view name,
                                              std::shared_ptr<ChannelSink> sink) {
  auto text = string_arg(args, name);
  if (!text) return text.error();
  std::string_view value = *text;
  ChannelId id = 0;
  if (value.substr(0, kPrefix.size()) == kPrefix) {
    std::string_view digits = value.substr(kPrefix.size());
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The whole rest must be a number that fits the id: "7" passes, while "7x", "-1" and
    // 4294967296 fail.
    if (ec == std::errc{} && end == digits.data() + digits.size() && !digits.empty()) {
      return std::make_unique<Channel>(std::move(sink), id);
    }
  }
  return Fail("invalid argument `" + std::string(name) + "`: expected a channel, found \"" +
              std::string(value.substr(0, 64)) + "\"");
}

}  // namespace sv::bridge
