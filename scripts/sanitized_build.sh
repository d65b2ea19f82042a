#!/usr/bin/env bash
# Configures and builds the given targets in the sanitizer build folder: every target compiled by
# clang with AddressSanitizer and UndefinedBehaviorSanitizer, plus the libFuzzer targets.
# The folder is $STARVANE_SANITIZE_BUILD (default build-asan), so checkouts can keep theirs apart.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${STARVANE_SANITIZE_BUILD:-build-asan}
if [[ ! -f $build/CMakeCache.txt ]]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CC=clang CXX=clang++ cmake -S . -B "$build" "${launcher[@]}" -DCMAKE_BUILD_TYPE=Debug -DSTARVANE_SANITIZE=ON \
    >/dev/null
fi
# A finding in a tool that runs during the build (test discovery, asset tables) fails the build.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0}
cmake --build "$build" -j"$(nproc)" --target "$@"
