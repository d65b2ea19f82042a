#!/usr/bin/env bash
# Builds the companion's Debian package from a Release build; the last line printed is its path.
#
#   scripts/package.sh [--version X.Y.Z] [--shelf] [-DNAME=VALUE ...]
#
# --version   builds that version instead of the project's, to try the self-update with
# --shelf     also puts the package on the demo backend's release shelf, where a running demo
#             backend offers it at once (STARVANE_DEMO_DATA names its data folder, as for it)
# -D...       further build settings, e.g. -DSTARVANE_BACKEND_URL=https://play.example
#
# The package trusts the demo backend's update key unless STARVANE_UPDATE_PUBKEY is given.
# STARVANE_PACKAGE_BUILD names the build folder (default build-package).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

source "$root/scripts/release_args.sh"
read_release_args package "$@"

"$root/scripts/setup.sh"
started=$SECONDS
build=${STARVANE_PACKAGE_BUILD:-build-package}
pubkey=${STARVANE_UPDATE_PUBKEY:-$(cd demo-backend && node src/pubkey.js)}

forget_unnamed STARVANE_BACKEND_URL STARVANE_WEBSITE_URL STARVANE_GAME_DOMAIN STARVANE_APP_ID \
  STARVANE_DEB_INSTALLER
cmake -S . -B "$build" "${forget[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DSTARVANE_TESTS=OFF \
  -DSTARVANE_AUTOMATION=OFF -DSTARVANE_INSTALLER_KIND=deb -DSTARVANE_UPDATE_PUBKEY="$pubkey" \
  -DSTARVANE_VERSION="$version" "${settings[@]}" >/dev/null
cmake --build "$build" -j2
# The package's name carries the version, so ask CPack where it wrote rather than guess.
out=$(cd "$build" && cpack -G DEB)
printf '%s\n' "$out"
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$out" | tail -n1)
[[ -f $deb ]] || { echo "package: CPack wrote no package" >&2; exit 1; }

if ((shelf)); then
  got=$(dpkg-deb -f "$deb" Version)
  "$root/scripts/shelve.py" "${STARVANE_DEMO_DATA:-$root/demo-backend/data}/releases" "$got" \
    linux-x86_64-deb "$deb"
fi
echo "Package built in $((SECONDS - started)) s"
echo "$deb"
