#!/usr/bin/env bash
# Installs every Debian package and npm dependency the companion needs to build, run and test.
# Safe to run again: apt and npm skip what is already there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake pkg-config clang clang-format rsync
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libcurl4-openssl-dev libsodium-dev libbrotli-dev brotli libzip-dev
  libsecret-1-dev nlohmann-json3-dev libgtest-dev googletest
  xvfb xauth xcompmgr imagemagick dbus dbus-x11 at-spi2-core
  fonts-noto-color-emoji fonts-dejavu-core
  minisign hyperfine curl python3
  dunst dex xdotool openbox desktop-file-utils appstream lintian dpkg-dev fakeroot file binutils
  fonts-roboto fontconfig
  nodejs npm
  ccache libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine64
  autoconf automake libtool dpkg-dev
  nsis osslsigncode icoutils openssl
  libgtk-layer-shell-dev libgtk-3-bin sway grim foot wtype
  libsoup-3.0-dev chromium chromium-driver
  mutter kwin-wayland xwayland zenity x11-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node and npm may come from outside Debian on a developer machine; only ask apt when they are absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  sudo=""; [[ $(id -u) == 0 ]] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

for dir in view demo-backend e2e bench; do
  if [[ -f $here/$dir/package-lock.json ]]; then
    stamp=$here/$dir/node_modules/.package-lock.json
    if [[ ! -f $stamp || $here/$dir/package-lock.json -nt $stamp ]]; then
      (cd "$here/$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  fi
done
