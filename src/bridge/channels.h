// Progress messages from a long-running operation to a callback the page registered.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/payload.h"

namespace sv::bridge {

using ChannelId = std::uint32_t;

// Carries channel traffic to the page. `message` is empty for the end marker.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void post(ChannelId id, std::uint64_t index, std::optional<Json> message) = 0;
};

// Numbers every message, so the page can deliver them in order however they travel.
// Safe to use from any thread.
class Channel {
 public:
  Channel(std::shared_ptr<ChannelSink> sink, ChannelId id) : sink_(std::move(sink)), id_(id) {}
  ~Channel() { end(); }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void send(Json message);
  // Idempotent; also sent when the channel goes away without it.
  void end();
  ChannelId id() const { return id_; }

 private:
  std::shared_ptr<ChannelSink> sink_;
  ChannelId id_;
  std::atomic<std::uint64_t> next_index_{0};
  std::atomic<bool> ended_{false};
};

// Reads a channel argument ("__CHANNEL__:" followed by the page's callback number).
Result<std::unique_ptr<Channel>> open_channel(const Json& args, std::string_view name,
                                              std::shared_ptr<ChannelSink> sink);

}  // namespace sv::bridge
