#!/usr/bin/env bash
# Builds the portable core and its unit tests, and the Windows backend's, for 64-bit Windows with
# MinGW-w64, and runs them under Wine.
#
# The build folder is $STARVANE_WINDOWS_TEST_BUILD (default build-windows-test); Wine keeps its
# own prefix inside it, so nothing is written to the user's ~/.wine. Without a display the tests
# run on a virtual one (xvfb-run). Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

build=${STARVANE_WINDOWS_TEST_BUILD:-build-windows-test}
[[ $build == /* ]] || build=$root/$build
jobs=${STARVANE_JOBS:-$(nproc)}

if [[ ${1:-} != --under-display ]]; then
  deps=$("$root/scripts/windows_deps.sh" | tail -n1)
  # The WebView2 SDK (NuGet, cached outside the clone): the host's tests and the program (run once
  # without a runtime) need its header.
  sdk=$("$root/scripts/windows_sdk.sh" | tail -n1)

  launcher=()
  command -v ccache >/dev/null &&
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Release: the hardened flags as shipped, and no debug information to slow the build down.
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DSV_WINDOWS_DEPS="$deps" -DSTARVANE_WEBVIEW2_SDK="$sdk" -DCMAKE_BUILD_TYPE=Release \
    "${launcher[@]}" >/dev/null
  targets=(sv_portable_tests)
  available=$(cmake --build "$build" --target help)
  [[ $available == *" sv_platform_tests"* ]] && targets+=(sv_platform_tests)
  cmake --build "$build" -j"$jobs" --target "${targets[@]}"

  # The backend's tests make real windows, which Wine shows only on a display.
  if [[ -z ${DISPLAY:-} ]] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$0" --under-display "$@"
  fi
else
  shift
fi

# Wine: a prefix of the build's own, no debug chatter, and no offer to install Mono or Gecko
# (nothing here needs .NET or Wine's HTML engine).
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
trap '"$wineserver" -k 2>/dev/null || true' EXIT
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  "$wine64" wineboot --init >/dev/null 2>&1
  "$wineserver" -w
fi
# One server for the whole run, rather than one started and stopped around every test, and its
# background processes started now, with nowhere to write to.
"$wineserver" -p
"$wine64" cmd /c exit </dev/null >/dev/null 2>&1

status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@" || status=$?
exit "$status"
