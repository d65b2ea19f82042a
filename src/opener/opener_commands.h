// The opener group of bridge operations: open_url and reveal_item_in_dir.
#pragma once

#include <memory>

#include "bridge/dispatcher.h"
#include "opener/url_launcher.h"

namespace sv::opener {

// URLs are checked against the dispatcher's opener scope before `launcher` sees them.
void register_opener_commands(bridge::Dispatcher& dispatcher,
                              std::shared_ptr<UrlLauncher> launcher);

}  // namespace sv::opener
