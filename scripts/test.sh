#!/usr/bin/env bash
# Sets everything up, builds, and runs every test suite: C++ unit tests (also built with
# AddressSanitizer and UndefinedBehaviorSanitizer), the fuzzers, the view layer, the demo backend
# and the end-to-end tests against the real binary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"

step() { printf '\n==> %s\n' "$*"; }

# Compilers go through ccache where it is installed; paths inside the checkout are hashed relative
# to it, so a fresh clone of the same sources (CI) finds what an earlier run compiled.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The test build lets WebKitWebDriver drive the web view and talks to the demo backend on a port
# of its own, so a demo left running on the default port does not get in the way. Both can be
# moved, so that two checkouts can run their tests side by side.
build=${STARVANE_TEST_BUILD:-build-test}
export STARVANE_TEST_BACKEND_PORT=${STARVANE_TEST_BACKEND_PORT:-18787}
step "Building the test binary"
# The self-update tests need a key pair that the test build trusts, made here once per build
# folder and never kept in the repository, and a stand-in in place of the package installer.
keys="$build/update-keys"
if [[ ! -f $keys/minisign.pub || ! -f $keys/minisign.key ]]; then
  rm -rf "$keys" && mkdir -p "$keys" && chmod 700 "$keys"
  minisign -G -W -p "$keys/minisign.pub" -s "$keys/minisign.key" >/dev/null
fi
cmake -S . -B "$build" "${launcher[@]}" -DSTARVANE_AUTOMATION=ON \
  -DSTARVANE_BACKEND_URL="http://127.0.0.1:$STARVANE_TEST_BACKEND_PORT" \
  -DSTARVANE_UPDATE_PUBKEY="$(base64 -w0 "$keys/minisign.pub")" -DSTARVANE_INSTALLER_KIND=deb \
  -DSTARVANE_DEB_INSTALLER="$root/e2e/tools/stand-in-installer.sh" >/dev/null
cmake --build "$build" -j"$(nproc)"

step "C++ unit tests"
xvfb-run -a -s "-screen 0 1280x800x24 -noreset" \
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# The same portable core and its unit tests cross-built for Windows (MinGW-w64, static libraries
# from Debian's sources, cached outside the clone) and run under Wine.
step "Portable core for Windows, under Wine"
# The window and tray tests need a display; without one they skip.
STARVANE_WINDOWS_TEST_BUILD=${STARVANE_WINDOWS_TEST_BUILD:-$build-windows} \
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$root/scripts/windows_tests.sh"

# The sanitizer build (clang, ASan + UBSan) has a folder of its own beside the test build.
export STARVANE_SANITIZE_BUILD=${STARVANE_SANITIZE_BUILD:-$build-asan}
step "C++ unit tests with AddressSanitizer and UndefinedBehaviorSanitizer"
"$root/scripts/sanitized_tests.sh"

step "Fuzzing every parser of outside input (bounded, sanitizers on)"
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-150}"

step "View layer"
(cd view && npm run --silent check && npm test --silent)

step "Demo backend"
(cd demo-backend && npm run --silent check && npm test --silent)

step "End to end"
(cd e2e && npm run --silent check && STARVANE_BINARY="$root/$build/starvane-companion" npm test --silent)

step "Package: lintian, desktop entry, AppStream metadata, hardening"
STARVANE_PACKAGE_BUILD="$build-package" "$root/packaging/check.sh"

step "Windows program and its signed installer, installed and removed under Wine"
export STARVANE_WINDOWS_BUILD=${STARVANE_WINDOWS_BUILD:-$build-windows-release}
"$root/scripts/windows.sh"
STARVANE_INSTALLER_TEST_BUILD="$build-windows-installer" "$root/tests/windows_installer/run.sh"

step "All tests passed"
