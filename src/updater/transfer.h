// One GET for the updater, run to the end on the calling thread: the manifest, or a build.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace sv::updater {

struct TransferRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
  // Checked while the transfer runs; once set, the transfer ends with a failure.
  const std::atomic<bool>* stop = nullptr;
  // The largest 2xx body taken: a larger announced "Content-Length" is refused before any of the
  // body arrives, and a body that grows past it ends the transfer. `body_name` names the body in
  // that failure's text.
  std::uint64_t max_body = UINT64_MAX;
  std::string body_name = "the response";
  // Given every piece of a 2xx body as it arrives, with the announced total; the body is then
  // not kept in the result.
  std::function<void(std::string_view piece, std::optional<std::uint64_t> total)> on_piece;
};

struct TransferResult {
  long status = 0;
  std::string body;  // a 2xx body, unless `on_piece` took it
};

// Fails only when no response arrived in full (connection, TLS, protocol, stopped, too large).
Result<TransferResult> transfer(const TransferRequest& request);

// "Content-Length" as the updater reads it: decimal digits, optionally after a "+"; anything
// else means the total is unknown.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace sv::updater
