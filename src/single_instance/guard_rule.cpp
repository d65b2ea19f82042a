/*
 * Alternates between taking the lock and delivering the message, so a launch can still become the
 * running copy if the holder exits meanwhile. Even with zero patience both are tried once.
 */
#include "single_instance/guard_rule.h"

#include <thread>

namespace sv::single_instance {

Role settle_role(GuardChannel& channel, std::string_view message, const RetryPolicy& policy) {
  const auto started = policy.now();
  while (true) {
    if (channel.try_lock()) return Role::kRunningCopy;
    if (channel.deliver(message) != GuardChannel::Delivery::kNoListener) return Role::kHandedOver;
    if (policy.now() - started >= policy.patience) return Role::kUnguarded;
    if (policy.sleep) {
      policy.sleep(policy.pause);
    } else {
      std::this_thread::sleep_for(policy.pause);
    }
  }
}

}  // namespace sv::single_instance
