// The bridge's transport on WebKitGTK: a script message handler with replies for calls, the page
// pipe for bytes (platform/linux/page_pipe.h), script evaluation for channel traffic, and the
// page's lifetime from the view's load events.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/endpoint.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/unique_fd.h"

namespace sv::platform::gtk {

class WebKitTransport final : public bridge::Transport,
                              public std::enable_shared_from_this<WebKitTransport> {
 public:
  // Registers the message handler and the page script on `content` before any page loads.
  static Result<std::shared_ptr<WebKitTransport>> attach(
      WebKitUserContentManager* content, WebKitWebView* view,
      std::shared_ptr<bridge::Endpoint> endpoint);
  struct Key {
    explicit Key() = default;
  };
  WebKitTransport(Key, WebKitUserContentManager* content, WebKitWebView* view,
                  std::shared_ptr<bridge::Endpoint> endpoint);
  ~WebKitTransport() override;
  WebKitTransport(const WebKitTransport&) = delete;
  WebKitTransport& operator=(const WebKitTransport&) = delete;

  void evaluate(const std::string& script) override;
  // Disconnects from the view; calls that arrive later are not answered.
  void detach();

 private:
  static constexpr std::size_t kMaxHeldBodies = 16;
  static constexpr std::size_t kPipeMinBytes = 16u << 10;

  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  Result<bridge::Call> read_call(JSCValue* value);
  bridge::SendReply reply_to(WebKitScriptMessageReply* raw, JSCContext* context);
  gboolean on_pipe_message(WebKitUserMessage* message);
  // Sends bytes down the pipe; the ticket that redeems them, or nothing without a pipe.
  std::optional<std::uint64_t> send_bytes(const bridge::Bytes& bytes);

  GObjectPtr<WebKitUserContentManager> content_;
  // Held so the handlers can still be disconnected after the window has let the view go.
  GObjectPtr<WebKitWebView> view_;
  std::shared_ptr<bridge::Endpoint> endpoint_;
  std::vector<gulong> handler_ids_;       // on the content manager
  std::vector<gulong> view_handler_ids_;  // on the view
  // The web process's extension said it is there; until then bytes travel as text.
  bool pipe_ready_ = false;
  std::uint64_t next_ticket_ = 1;
  // Request bodies the page sent down the pipe, until the call that names them arrives.
  std::map<std::uint64_t, UniqueFd> bodies_;
};

}  // namespace sv::platform::gtk
