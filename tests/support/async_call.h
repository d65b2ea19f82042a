// Calls a bridge operation and waits for its reply, which may arrive on any thread.
#pragma once

#include <string>

#include "bridge/dispatcher.h"

namespace sv::test {

inline constexpr const char* kPageOrigin = "starvane://localhost";

// The main window's page, with a resource table of its own.
bridge::Caller main_page();

bridge::Reply call_and_wait(const bridge::Dispatcher& dispatcher, const bridge::Caller& caller,
                            std::string command, bridge::Json args);

}  // namespace sv::test
