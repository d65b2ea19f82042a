// Start-up waits for the web view's answers, which arrive through this thread's messages.
#pragma once

#include <functional>
#include <string_view>

#include "common/result.h"

namespace sv::platform::windows {

// Dispatches this thread's messages until `done` holds. Fails with `timed_out` after a minute,
// and with `asked_to_end` when the program is asked to end meanwhile (the request is kept for
// the main loop).
Status wait_for_answer(const std::function<bool()>& done, std::string_view timed_out,
                       std::string_view asked_to_end);

}  // namespace sv::platform::windows
