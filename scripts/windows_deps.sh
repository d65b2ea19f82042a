#!/usr/bin/env bash
# Cross-builds the libraries the portable core and its tests need on Windows, as static libraries
# for x86_64-w64-mingw32: zlib, Brotli, libzip, libcurl (Schannel), libsodium and GoogleTest, plus
# nlohmann/json's headers. Everything comes from Debian: the source packages through `apt-get
# source`, with an apt state of this script's own (the machine's apt configuration is not
# touched), and the JSON headers from the installed nlohmann-json3-dev.
#
# The result goes to a cache folder outside the clone, named by the source packages' versions and
# this script's own hash, so a second run only checks that it is there. The last line printed is
# the prefix, for the toolchain file (cmake/toolchain-mingw64.cmake, SV_WINDOWS_DEPS).
#
#   STARVANE_WINDOWS_DEPS_REFRESH=1   reads the archive's source index again first
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

host=x86_64-w64-mingw32
cache=${XDG_CACHE_HOME:-$HOME/.cache}/starvane-companion/windows-deps
packages=(zlib brotli libzip curl libsodium googletest)
jobs=${STARVANE_JOBS:-2}

log() { printf 'windows-deps: %s\n' "$*" >&2; }

# One build at a time: a second caller (the test command and scripts/windows.sh, say) waits for
# the first and then finds its result.
mkdir -p "$cache"
exec 9>"$cache/.lock"
if ! flock -n 9; then
  log "waiting for another run to finish"
  flock 9
fi

# --- apt, with a state of its own --------------------------------------------------------------
apt_dir=$cache/apt
apt_opts=(
  -o "Dir::State=$apt_dir/state" -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Dir::Cache=$apt_dir/cache" -o "Dir::Cache::archives=$apt_dir/cache/archives"
  -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "APT::Sandbox::User=$(id -un)" -o "Debug::NoLocking=1"
)

# The source index of the same archive and suites the machine installs its packages from.
write_sources() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/state" \
    "$apt_dir/cache/archives/partial"
  local out=$apt_dir/sources.list.d/debian-src.sources tmp
  tmp=$(mktemp)
  local found=0 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    # Stanzas of binary packages become stanzas of their sources.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*(^| )deb( |\n|$)/ {
           gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
      "$file" >>"$tmp"
    found=1
  done
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list.d/debian-src.list"
    [[ -s $apt_dir/sources.list.d/debian-src.list ]] && found=1
  fi
  ((found)) || { log "no Debian package sources in /etc/apt"; exit 1; }
  mv "$tmp" "$out"
}

refresh_index() {
  log "reading Debian's source index"
  apt-get "${apt_opts[@]}" -qq update >&2
}

# Every version of a source package the index lists, newest first.
source_versions() {
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null |
    awk -v want="$1" '/^Package: /{p=$2} /^Version: /{ if (p == want) print $2 }' | sort -Vr -u
}

# The newest version of a source package that the archive serves, downloaded once: an index may
# name a version whose files the mirror does not have. Versions found missing are remembered, so
# a later run asks the archive nothing it already knows.
download_source() {
  local p=$1 v
  for v in $(source_versions "$p"); do
    [[ -f $sources/${p}_${v#*:}.dsc ]] && { printf '%s\n' "$v"; return 0; }
    grep -qxF "$p=$v" "$sources/unserved" 2>/dev/null && continue
    if (cd "$sources" && apt-get "${apt_opts[@]}" -qq --only-source --download-only source "$p=$v" \
      >/dev/null 2>&1); then
      printf '%s\n' "$v"
      return 0
    fi
    log "$p $v is listed but not served; trying an older version"
    printf '%s\n' "$p=$v" >>"$sources/unserved"
  done
  return 1
}

write_sources
sources=$cache/sources
mkdir -p "$sources"
if [[ ${STARVANE_WINDOWS_DEPS_REFRESH:-0} == 1 ]] || ! compgen -G "$apt_dir/lists/*Sources*" >/dev/null; then
  refresh_index
  rm -f "$sources/unserved"
fi

declare -A version
key_text=""
for p in "${packages[@]}"; do
  version[$p]=$(download_source "$p") || { log "cannot get the source package $p"; exit 1; }
  key_text+="$p=${version[$p]} "
done
json_version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev 2>/dev/null || true)
[[ -n $json_version ]] || { log "nlohmann-json3-dev is not installed (scripts/setup.sh)"; exit 1; }
key_text+="nlohmann-json3-dev=$json_version"
script_hash=$(cat "$0" "$root/cmake/toolchain-mingw64.cmake" | sha256sum | cut -c1-12)
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-12)-$script_hash
prefix=$cache/$key

if [[ -f $prefix/.complete ]]; then
  log "cached: $key_text"
  printf '%s\n' "$prefix"
  exit 0
fi

# --- building ----------------------------------------------------------------------------------
log "building into $prefix: $key_text"
work=$cache/build-$key
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"/{include,lib/pkgconfig}
started=$SECONDS

launcher=()
if command -v ccache >/dev/null; then
  launcher=(ccache)
  # Builds in differently named folders still share the cache.
  export CCACHE_BASEDIR=$work CCACHE_NOHASHDIR=1
fi
cc="${launcher[*]} $host-gcc-posix"
cc=${cc# }
cflags="-O2 -g0"

fetch() {  # fetch <package>: unpacks the downloaded source package, prints its folder
  local p=$1 dsc
  dsc=$sources/${p}_${version[$p]#*:}.dsc
  dpkg-source -x "$dsc" "$work/$p" >"$work/$p-source.log" 2>&1 || {
    cat "$work/$p-source.log" >&2
    log "cannot unpack $dsc"
    exit 1
  }
  printf '%s\n' "$work/$p"
}

cmake_configure() {  # cmake_configure <source folder> <cmake options...>
  local src=$1
  shift
  cmake -S "$src" -B "$src/_build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DSV_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$cflags" \
    -DCMAKE_CXX_FLAGS_RELEASE="$cflags" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= \
    ${launcher:+-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache} \
    "$@" >"$src/_build.log" 2>&1 || { tail -n 40 "$src/_build.log" >&2; exit 1; }
}

cmake_build() {  # cmake_build <source folder> <cmake options...>: configure, build, install
  local src=$1
  cmake_configure "$@"
  cmake --build "$src/_build" -j"$jobs" >>"$src/_build.log" 2>&1 || {
    tail -n 40 "$src/_build.log" >&2
    exit 1
  }
  cmake --install "$src/_build" >>"$src/_build.log" 2>&1 || { tail -n 40 "$src/_build.log" >&2; exit 1; }
}

step() { log "$1 ($((SECONDS - started)) s so far)"; }

# zlib: Debian's source leaves out the Windows makefiles; the library is its top-level C files.
step zlib
src=$(fetch zlib)
(
  cd "$src"
  for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do
    $cc $cflags -c "$file.c" -o "$file.o" || exit 1
  done
  "$host-ar" rcs libz.a ./*.o
) >"$src/_build.log" 2>&1 || { tail -n 40 "$src/_build.log" >&2; exit 1; }
cp "$src/libz.a" "$prefix/lib/"
cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
zlib_version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")
cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: $zlib_version
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF

# Brotli's build makes shared and static libraries side by side; only the static ones are built,
# and installed under the names its pkg-config files give.
step brotli
src=$(fetch brotli)
cmake_configure "$src" -DBROTLI_DISABLE_TESTS=ON
cmake --build "$src/_build" -j"$jobs" --target brotlicommon-static brotlidec-static \
  brotlienc-static >>"$src/_build.log" 2>&1 || { tail -n 40 "$src/_build.log" >&2; exit 1; }
for lib in common dec enc; do
  cp "$src/_build/libbrotli$lib-static.a" "$prefix/lib/libbrotli$lib.a"
  cp "$src/_build/libbrotli$lib.pc" "$prefix/lib/pkgconfig/"
done
cp -r "$src/c/include/brotli" "$prefix/include/"

# libzip: reading archives is all the updater needs; no other compressors, no encryption.
step libzip
src=$(fetch libzip)
cmake_build "$src" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

# curl: HTTP and HTTPS only, TLS by Schannel with Windows' own certificate store, UTF-8 file
# names, name lookups on a thread, gzip and Brotli bodies.
step curl
src=$(fetch curl)
cmake_build "$src" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DENABLE_UNICODE=ON -DENABLE_THREADED_RESOLVER=ON \
  -DCURL_ZLIB=ON -DCURL_BROTLI=ON -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
  -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_DISABLE_LDAP=ON \
  -DENABLE_MANUAL=OFF -DCURL_USE_GSSAPI=OFF

# libsodium: autotools, as Debian builds it.
step libsodium
src=$(fetch libsodium)
(
  cd "$src"
  [[ -x configure ]] || autoreconf -fi >_build.log 2>&1
  ./configure --host="$host" --prefix="$prefix" --disable-shared --enable-static --disable-ssp \
    --disable-dependency-tracking CC="$cc" CFLAGS="$cflags" >>_build.log 2>&1
  make -j"$jobs" >>_build.log 2>&1
  make install >>_build.log 2>&1
) || { tail -n 40 "$src/_build.log" >&2; exit 1; }

step googletest
src=$(fetch googletest)
cmake_build "$src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# nlohmann/json: header-only; Debian's headers, copied so the cross build never reads /usr/include.
cp -r /usr/include/nlohmann "$prefix/include/"

# Nothing the static builds left behind may be picked up in place of a static library.
rm -rf "$prefix/bin" "$prefix/share/man" "$prefix/share/doc"
find "$prefix/lib" -name '*.dll.a' -delete
printf '%s\n' "$key_text" >"$prefix/.versions"
touch "$prefix/.complete"
rm -rf "$work"
step "done"
printf '%s\n' "$prefix"
