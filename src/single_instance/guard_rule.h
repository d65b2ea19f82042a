// Who runs: the copy that holds the lock is the running copy; any other launch hands over to it.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace sv::single_instance {

// The system's half of the guard: the per-user lock and the channel to the copy that holds it.
class GuardChannel {
 public:
  enum class Delivery {
    kNoListener,  // nobody accepted the message, or the listener closed without answering
    kAnswered,    // the running copy handled it
    kUnanswered,  // sent in full, but the answer did not come in time
  };

  virtual ~GuardChannel() = default;
  // True when this process now holds the lock.
  virtual bool try_lock() = 0;
  // Sends one message to the lock holder's channel and waits a bounded time for its answer.
  virtual Delivery deliver(std::string_view message) = 0;
};

enum class Role {
  kRunningCopy,  // holds the lock; listens for later launches
  kHandedOver,   // another copy has the message; this one ends
  kUnguarded,    // the holder never listened in time: run without the guard's objects
};

struct RetryPolicy {
  // A copy that holds the lock but does not listen yet is still starting: wait this long for it.
  std::chrono::milliseconds patience{2000};
  std::chrono::milliseconds pause{50};
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: the calling thread sleeps
};

// Tries the lock, then the channel, again and again until one of them settles the role or the
// patience runs out. A message sent but not answered in time counts as handed over: the running
// copy has it queued and resending would show the window twice.
Role settle_role(GuardChannel& channel, std::string_view message, const RetryPolicy& policy = {});

}  // namespace sv::single_instance
