#!/usr/bin/env bash
# Cross-builds the companion for 64-bit Windows and its signed per-user installer; the last line
# printed is the installer's path.
#
#   scripts/windows.sh [--version X.Y.Z] [--shelf] [-DNAME=VALUE ...]
#
# --version   builds that version instead of the project's, to try the self-update with
# --shelf     also puts the installer on the demo backend's release shelf, where a running demo
#             backend offers it, signed, under "windows-x86_64-nsis"
# -D...       further build settings, e.g. -DSTARVANE_BACKEND_URL=https://play.example
#
# STARVANE_WINDOWS_BUILD names the build folder (default build-windows). The program, the
# uninstaller and the installer are signed with STARVANE_SIGN_CERT and STARVANE_SIGN_KEY (PEM) when
# both are set, else with a self-signed demo certificate made once in the build folder.
# The build trusts the demo backend's update key unless STARVANE_UPDATE_PUBKEY is given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

source "$root/scripts/release_args.sh"
read_release_args windows "$@"

# Everything but the installer's path goes to standard error.
"$root/scripts/setup.sh" >&2
started=$SECONDS
deps=$("$root/scripts/windows_deps.sh" | tail -n1)
sdk=$("$root/scripts/windows_sdk.sh" | tail -n1)
build=${STARVANE_WINDOWS_BUILD:-build-windows}
pubkey=${STARVANE_UPDATE_PUBKEY:-$(cd demo-backend && node src/pubkey.js)}

forget_unnamed STARVANE_BACKEND_URL STARVANE_WEBSITE_URL STARVANE_GAME_DOMAIN STARVANE_APP_ID
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" "${forget[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DSV_WINDOWS_DEPS="$deps" -DSTARVANE_WEBVIEW2_SDK="$sdk" -DCMAKE_BUILD_TYPE=Release \
  -DSTARVANE_TESTS=OFF -DSTARVANE_AUTOMATION=OFF -DSTARVANE_INSTALLER_KIND=nsis \
  -DSTARVANE_UPDATE_PUBKEY="$pubkey" -DSTARVANE_VERSION="$version" "${launcher[@]}" "${settings[@]}" >&2
cmake --build "$build" -j2 --target starvane-companion set-shortcut-app-id >&2
built=$SECONDS
installer=$("$root/packaging/windows/build_installer.sh" "$build" | tail -n1)
echo "windows: program built in $((built - started)) s, installer packed and signed in $((SECONDS - built)) s" >&2
if ((shelf)); then
  got=${version:-$(sed -n 's/^project(starvane-companion VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
  "$root/scripts/shelve.py" "${STARVANE_DEMO_DATA:-$root/demo-backend/data}/releases" "$got" \
    windows-x86_64-nsis "$installer" >&2
fi
echo "$installer"
