// The portable half of the bridge for one web view: reads a call's text, decides who is calling,
// dispatches it and encodes the answer, and serves the byte path of the private origin. A
// platform's transport only carries the text both ways and hands the byte path's requests over.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/body_stream.h"
#include "bridge/dispatcher.h"
#include "bridge/private_origin.h"
#include "bridge/wire.h"

namespace sv::bridge {

// The platform half: pushes script into the page the calls come from.
class Transport {
 public:
  virtual ~Transport() = default;
  // Main thread. Runs `script` in the current page; nothing comes back.
  virtual void evaluate(const std::string& script) = 0;

  // A road for bytes beside the call texts, for a platform that has one faster than the byte
  // path. Main thread. Hands a reply's bytes to the page under `ticket`, ahead of the reply that
  // names it; false leaves them to the byte path.
  virtual bool send_bytes(wire::Ticket /*ticket*/, std::span<const std::uint8_t> /*bytes*/) {
    return false;
  }
  // Main thread. The bytes the page handed over that road under `ticket`, once: nothing when
  // none are held, a failure when they cannot be read or exceed what a call may carry.
  virtual Result<std::optional<Bytes>> take_bytes(wire::Ticket /*ticket*/) {
    return std::optional<Bytes>{};
  }
};

// The answer to one call as the page reads it (bridge/wire.h): "j", "b", "t" or "e" and the
// rest, with the call's id for a web view that must match replies to calls itself.
struct PageReply {
  wire::CallId id = 0;
  std::string text;
};
// Called once, on the main thread.
using SendReply = std::function<void(PageReply reply)>;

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

  // Main thread. One call text (bridge/wire.h) from the page at `page_uri`. `send` gets the
  // answer, now or later.
  void receive(std::string_view message, std::string_view page_uri, SendReply send);
  // Main thread. A request of the private origin under wire::kBytePath (bridge/private_origin.h
  // sends them here). `answer` runs once on the main thread: now, or for a body's piece once the
  // piece is whole in memory.
  void serve(OriginRequest request, OriginAnswer answer);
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
  // Weak: the transport owns the endpoint.
  std::weak_ptr<Transport> transport_;
  class Tickets;
  void serve_piece(Rid rid, std::uint64_t piece, OriginAnswer answer);
  // Bytes the page handed over for its next calls, and bytes replies left for the page to take.
  std::shared_ptr<Tickets> incoming_;
  std::shared_ptr<Tickets> outgoing_;
};

// The script that hands one channel message (or the end marker) to the page.
std::string channel_script(ChannelId id, std::uint64_t index, const std::optional<Json>& message);
// The origin ("scheme://host[:port]") of an absolute URI, or "null" when it has none.
std::string origin_of(std::string_view uri);

}  // namespace sv::bridge
