// A finding in a worker thread while the main thread, its work done, returns from main: the run
// must end with the finding's whole report and a failing status (checked by
// finding_in_a_thread.sh). Given "segv", the worker reads through a bad pointer; given "overflow",
// it overflows a signed sum.
#include <climits>
#include <cstring>
#include <thread>

#include "sanitizers/report_guard.h"

namespace {

volatile int sink;

void misbehave(const char* kind) {
  if (std::strcmp(kind, "segv") == 0) {
    // A small offset from null, as a member read through a null object pointer.
    sink = *reinterpret_cast<volatile const char*>(0x355);
  } else {
    volatile int largest = INT_MAX;
    sink = largest + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::thread(misbehave, argv[1]).detach();
  while (!sv::test::sanitizer_report_under_way()) std::this_thread::yield();
  return 0;
}
