// The portable half of the bridge for one web view: reads a call's text, decides who is calling,
// dispatches it and encodes the answer. A platform's transport only carries the text both ways.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/dispatcher.h"

namespace sv::bridge {

// The platform half: pushes script into the page the calls come from.
class Transport {
 public:
  virtual ~Transport() = default;
  // Main thread. Runs `script` in the current page; nothing comes back.
  virtual void evaluate(const std::string& script) = 0;
};

// An answer as it travels: text ("j" + JSON) for a value, or bytes, which the transport hands to
// the page as a Uint8Array without re-encoding them.
using WireReply = std::variant<std::string, Bytes>;

// The encoded answer to one call or the failure text the page's promise rejects with. Called
// once, on the main thread.
using SendReply = std::function<void(Result<WireReply> reply)>;

// One call as the page posted it.
struct Call {
  // The call's JSON text; absent when the page posted something else.
  std::optional<std::string> text;
  // The binary part posted beside the text, if any.
  std::optional<Bytes> body;
};

class Endpoint {
 public:
  struct Settings {
    std::string handler = "starvane";  // the name the page posts calls to
    std::string label;                 // the window's label
    std::string local_origin;          // origin of the shell's own pages
    // The page's Notification.permission at start, as the platform supplies it.
    std::string notification_permission = "default";
  };

  Endpoint(const Dispatcher& dispatcher, Settings settings);
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  const Settings& settings() const { return settings_; }
  // The script to inject at the start of every page; it carries the call token.
  Result<std::string> page_script() const;

  // Main thread, once, before the first page: where channel traffic goes.
  void connect(std::shared_ptr<Transport> transport);

  // Main thread. One call from the page at `page_uri`. `send` gets the answer, now or later.
  void receive(Call call, std::string_view page_uri, SendReply send);
  // A new page started: whatever the old one held is released.
  void page_changed();

  // The origin the call is treated as coming from: the page's, except that the shell's own origin
  // needs the token its pages receive.
  std::string caller_origin(std::string_view page_uri, std::string_view token) const;

  const std::shared_ptr<ResourceTable>& resources() const { return resources_; }

 private:
  class Channels;

  const Dispatcher& dispatcher_;
  Settings settings_;
  std::string token_;
  std::shared_ptr<ResourceTable> resources_ = std::make_shared<ResourceTable>();
  std::shared_ptr<Channels> channels_;
};

// "j" + JSON for a value; bytes stay bytes.
WireReply encode_reply(Payload payload);
// The script that hands one channel message (or the end marker) to the page.
std::string channel_script(ChannelId id, std::uint64_t index, const std::optional<Json>& message);
// The origin ("scheme://host[:port]") of an absolute URI, or "null" when it has none.
std::string origin_of(std::string_view uri);

}  // namespace sv::bridge
