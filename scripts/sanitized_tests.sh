#!/usr/bin/env bash
# Builds the C++ unit tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs them
# under a virtual display. The first finding ends the test that hit it, so the run fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${STARVANE_SANITIZE_BUILD:-build-asan}
"$root/scripts/sanitized_build.sh" sv_portable_tests sv_platform_tests finding_in_a_thread
# Leaks from GTK, GLib and their friends' one-time set-up are listed, with reasons, in lsan.supp.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
xvfb-run -a -s "-screen 0 1280x800x24 -noreset" \
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
