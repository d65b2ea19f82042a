// The bridge group "notification": what the page's notification facade calls.
#pragma once

#include <memory>

#include "bridge/dispatcher.h"
#include "notify/notifier.h"

namespace sv::notify {

void register_notification_commands(bridge::Dispatcher& dispatcher,
                                    std::shared_ptr<Notifier> notifier);

}  // namespace sv::notify
