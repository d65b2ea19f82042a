// Linked into every sanitized test program: a finding in one thread must end the run with its
// report, even when another thread reaches the end of the program meanwhile.
//
// The sanitizer reports on the thread that hit the finding while the others run on. When the main
// thread finishes its test and returns first, two things go wrong. Its exit runs the leak check,
// which holds the loader's lock while it waits for the thread list, whereas the report holds the
// thread list while its symbolizer waits for the loader's lock: the process hangs until an outside
// timeout, the report cut off before its stack. Or the exit is quicker than the report and the
// process ends with status 0, the finding lost (always so for undefined behaviour, whose reports
// take no lock the exit waits for). Here the exit waits for a report under way, runs the leak check
// itself while it can still wait for one afterwards, and loads the symbolizer's list of modules
// beforehand, so a report that starts during the leak check no longer needs the loader.
// What remains: a memory error in another thread while the leak check runs is marked only once
// the check is over, and can still be lost if the exit wins that race.
#include "sanitizers/report_guard.h"

#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> reporting{false};

// The signals the sanitizer turns into reports by default.
constexpr std::array kDeadlySignals = {SIGSEGV, SIGBUS, SIGFPE};
std::array<struct sigaction, kDeadlySignals.size()> sanitizer_handlers{};

// A report ends the process once printed; symbolizing a large program on a busy machine takes a
// while, and only a report that is itself stuck runs into this bound.
constexpr int kReportBoundSeconds = 60;

void wait_for_report_under_way() {
  if (!reporting.load()) return;
  for (int second = 0; second < kReportBoundSeconds; ++second) sleep(1);
  static constexpr char kStuck[] = "a sanitizer report in another thread did not finish\n";
  (void)!write(STDERR_FILENO, kStuck, sizeof kStuck - 1);
  _exit(1);
}

// Marks the report before the sanitizer takes any of its locks, then hands the signal on.
void on_deadly_signal(int signal, siginfo_t* info, void* context) {
  reporting.store(true);
  for (std::size_t i = 0; i < kDeadlySignals.size(); ++i) {
    if (kDeadlySignals[i] != signal) continue;
    const struct sigaction& next = sanitizer_handlers[i];
    if (next.sa_flags & SA_SIGINFO) {
      next.sa_sigaction(signal, info, context);
    } else if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN) {
      next.sa_handler(signal);
    } else {
      // Nobody reports it: the default action, once the faulting instruction runs again.
      ::signal(signal, SIG_DFL);
    }
    return;
  }
}

void at_exit() {
  // Any address of this program does: the symbolizer reads the whole list of modules.
  char module[1];
  void* offset = nullptr;
  __sanitizer_get_module_and_offset_for_pc(reinterpret_cast<void*>(&at_exit), module, sizeof module,
                                           &offset);
  wait_for_report_under_way();
  __lsan_do_leak_check();
  wait_for_report_under_way();
}

[[maybe_unused]] const bool installed = [] {
  for (std::size_t i = 0; i < kDeadlySignals.size(); ++i) {
    struct sigaction ours {};
    sigaction(kDeadlySignals[i], nullptr, &sanitizer_handlers[i]);
    ours.sa_sigaction = &on_deadly_signal;
    ours.sa_mask = sanitizer_handlers[i].sa_mask;
    // The sanitizer's own flags, among them the alternate stack that reports a stack overflow.
    ours.sa_flags = sanitizer_handlers[i].sa_flags | SA_SIGINFO;
    sigaction(kDeadlySignals[i], &ours, nullptr);
  }
  return std::atexit(&at_exit) == 0;
}();

}  // namespace

bool sv::test::sanitizer_report_under_way() { return reporting.load(); }

// Called by the sanitizers at the start of every report, including those of no signal.
extern "C" void __asan_on_error() { reporting.store(true); }
extern "C" void __ubsan_on_report() { reporting.store(true); }
