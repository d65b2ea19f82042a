// Lets a test wait for work posted to the main thread.
#pragma once

#include <functional>

namespace sv::test {

// Runs the main thread's pending work until `done` holds, or fails the test after a few seconds.
void run_main_loop_until(const std::function<bool()>& done);

}  // namespace sv::test
