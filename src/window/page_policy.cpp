#include "window/page_policy.h"

#include "bridge/endpoint.h"

namespace sv::window {
namespace {

// The backend's origin as the WebSocket reaches it; empty when the address has none.
std::string websocket_origin(std::string_view backend_url) {
  const std::string origin = bridge::origin_of(backend_url);
  if (origin.starts_with("http://")) return "ws://" + origin.substr(7);
  if (origin.starts_with("https://")) return "wss://" + origin.substr(8);
  return {};
}

}  // namespace

std::string content_security_policy(std::string_view backend_url) {
  const std::string socket = websocket_origin(backend_url);
  // The page's own origin serves the bridge's byte path (bridge/wire.h).
  return "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
         "img-src 'self' data:; connect-src 'self'" +
         (socket.empty() ? std::string() : " " + socket) +
         "; object-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; "
         "frame-ancestors 'none'; form-action 'none'; base-uri 'none'";
}

}  // namespace sv::window
