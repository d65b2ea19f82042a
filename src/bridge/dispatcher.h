// Routes one call from a page to the operation that serves it, after the permission check.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/caller.h"
#include "bridge/payload.h"
#include "bridge/permissions.h"
#include "bridge/wire.h"

namespace sv::bridge {

// Runs an operation. It must call `respond` exactly once, from any thread, now or later.
using Handler = std::function<void(const Caller& caller, const Json& args, Respond respond)>;

// Calls are read by the wire module (bridge/wire.h).
using wire::Envelope;

class Dispatcher {
 public:
  explicit Dispatcher(Permissions permissions) : permissions_(std::move(permissions)) {}

  void add(std::string command, Handler handler);
  // Names an operation so a call to it is refused rather than unknown, without serving it.
  void add_refused(std::string command);

  const Permissions& permissions() const { return permissions_; }
  // The names added with a handler, and those added to be refused.
  std::vector<std::string> served() const;
  std::vector<std::string> refused() const;

  void dispatch(const Envelope& call, const Caller& caller, Respond respond) const;
  // The failure a caller the permission set does not trust gets for `command`, unparsed.
  Reply refuse_untrusted(const std::string& command) const;

 private:
  Permissions permissions_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace sv::bridge
