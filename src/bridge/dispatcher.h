// Routes one call from a page to the operation that serves it, after the permission check.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "bridge/caller.h"
#include "bridge/payload.h"
#include "bridge/permissions.h"

namespace sv::bridge {

// Runs an operation. It must call `respond` exactly once, from any thread, now or later.
using Handler = std::function<void(const Caller& caller, const Json& args, Respond respond)>;

struct Envelope {
  std::string command;
  Json args;
  // Proof, known only to the shell's own pages, that the call comes from one of them.
  std::string token;
};

// Calls arrive as JSON text so member order survives the trip. Limits keep a hostile page from
// exhausting memory or the stack. Request bodies travel beside the text, not in it, so the
// largest real call (a native fetch's settings and headers) stays a few KiB; 1 MiB is far more
// than any needs, and a flood is refused before anyone reads it.
inline constexpr std::size_t kMaxEnvelopeBytes = 1u << 20;
inline constexpr int kMaxEnvelopeDepth = 64;
Result<Envelope> parse_envelope(std::string_view text);

// The call's name and token, read from the envelope's leading members only: reading stops at the
// first member that holds an object or an array, so deciding who calls costs a caller nothing it
// could make large. The page's bridge sends the token and the name first.
struct CallHead {
  std::string command;
  std::string token;
};
Result<CallHead> read_call_head(std::string_view text);

class Dispatcher {
 public:
  explicit Dispatcher(Permissions permissions) : permissions_(std::move(permissions)) {}

  void add(std::string command, Handler handler);
  // Names an operation so a call to it is refused rather than unknown, without serving it.
  void add_refused(std::string command);

  const Permissions& permissions() const { return permissions_; }

  void dispatch(const Envelope& call, const Caller& caller, Respond respond) const;
  // The failure a caller the permission set does not trust gets for `command`, unparsed.
  Reply refuse_untrusted(const std::string& command) const;

 private:
  Permissions permissions_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace sv::bridge
