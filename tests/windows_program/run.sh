#!/usr/bin/env bash
# The whole Windows program under Wine, installed and signed as players get it, with a stand-in
# for the WebView2 Runtime beside it (stand_in/, tests only) in place of Microsoft's loader:
# start-up, tray, second launch, placement, launch at login, the end of a session and the
# self-update through the demo backend's shelf (program.test.mjs says what each test shows).
#
# It builds the program twice with scripts/windows.sh, the project's version and a newer one for
# the shelf, both talking to the demo backend on $STARVANE_TEST_BACKEND_PORT and trusting an
# update key made here; then runs the tests on a virtual display.
#
#   tests/windows_program/run.sh      (build folder: $STARVANE_PROGRAM_TEST_BUILD,
#                                      default build-windows-program-test)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=$(realpath -m "${STARVANE_PROGRAM_TEST_BUILD:-build-windows-program-test}")
port=${STARVANE_TEST_BACKEND_PORT:-18787}
mkdir -p "$build/logs"
say() { echo "windows program: $*" >&2; }

# The update key pairs: the one the builds trust, and another whose signatures they must refuse.
for pair in trusted other; do
  keys=$build/keys-$pair
  if [[ ! -f $keys/minisign.pub || ! -f $keys/minisign.key ]]; then
    rm -rf "$keys" && mkdir -p "$keys" && chmod 700 "$keys"
    minisign -G -W -p "$keys/minisign.pub" -s "$keys/minisign.key" >/dev/null
  fi
done

say "building the stand-in runtime and the driver"
sdk=$(scripts/windows_sdk.sh 2>/dev/null | tail -n1)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S tests/windows_program -B "$build/tools" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DSV_WINDOWS_DEPS=/usr/x86_64-w64-mingw32 \
  -DSTARVANE_WEBVIEW2_SDK="$sdk" "${launcher[@]}" >"$build/logs/tools.log" 2>&1 &&
  cmake --build "$build/tools" -j2 >>"$build/logs/tools.log" 2>&1 || { cat "$build/logs/tools.log"; exit 1; }

project_version=$(sed -n 's/^project(starvane-companion VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
newer_version=$(awk -F. '{ print $1 "." $2 + 1 ".0" }' <<<"$project_version")
build_program() { # build_program FOLDER [--version X.Y.Z] -> the installer's path
  local folder=$1; shift
  say "building the program $* in $folder"
  STARVANE_WINDOWS_BUILD=$folder STARVANE_UPDATE_PUBKEY=$(base64 -w0 "$build/keys-trusted/minisign.pub") \
    scripts/windows.sh "$@" -DSTARVANE_BACKEND_URL="http://127.0.0.1:$port" 2>"$folder.log" | tail -n1 ||
    { tail -n 30 "$folder.log" >&2; return 1; }
}
current=$(build_program "$build/program-current")
newer=$(build_program "$build/program-newer" --version "$newer_version")

export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
rm -rf "$WINEPREFIX"

export SV_WINE=$wine SV_WINESERVER=$wineserver SV_BACKEND_PORT=$port \
  SV_INSTALLER=$current SV_NEWER_INSTALLER=$newer SV_NEWER_VERSION=$newer_version \
  SV_NEWER_PROGRAM=$build/program-newer/installer/stage/starvane-companion.exe \
  SV_STAGED_LOADER=$build/program-current/installer/stage/WebView2Loader.dll \
  SV_MICROSOFT_LOADER=$sdk/native/x64/WebView2Loader.dll \
  SV_STAND_IN=$build/tools/stand-in/WebView2Loader.dll SV_DRIVER=$build/tools/driver.exe \
  SV_TRUSTED_KEYS=$build/keys-trusted SV_OTHER_KEYS=$build/keys-other SV_SCRATCH=$build/scratch
rm -rf "$SV_SCRATCH" && mkdir -p "$SV_SCRATCH"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c '
  "$SV_WINE" wineboot -i >/dev/null 2>&1; "$SV_WINESERVER" -w
  node --test --test-reporter=spec "$0"; status=$?
  "$SV_WINESERVER" -k 2>/dev/null; exit $status' "$root/tests/windows_program/program.test.mjs" || status=$?
exit "$status"
