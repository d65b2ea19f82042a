#!/usr/bin/env bash
# Builds the Debian package and checks it the way a distribution would: lintian, the desktop
# entry and AppStream validators, the icons, the dependencies, and the binary's hardening read
# from its ELF headers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

deb=$("$root/scripts/package.sh" "$@" | tee /dev/stderr | tail -n1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

echo "--- lintian"
# Warnings fail too: the package has none today, so a new one is a regression to look at.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian found errors or warnings"

dpkg-deb -x "$deb" "$work/root"
app_id=$(basename "$(find "$work/root/usr/share/applications" -name '*.desktop')" .desktop)
desktop="$work/root/usr/share/applications/$app_id.desktop"
metainfo="$work/root/usr/share/metainfo/$app_id.metainfo.xml"

echo "--- desktop entry and AppStream metadata ($app_id)"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli refused $metainfo"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
grep -qx 'StartupWMClass=starvane-companion' "$desktop" ||
  fail "StartupWMClass is not the program name, which GTK gives the window as its WM_CLASS"
for size in 48 64 128 256; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [[ -f $icon ]] || { fail "no ${size} px icon"; continue; }
  [[ $(identify -format '%wx%h %m' "$icon") == "${size}x${size} PNG" ]] ||
    fail "$icon is not a ${size} px PNG"
done

echo "--- dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends"
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libsodium23; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library (dpkg-shlibdeps)"
done
for font in $(node -e 'for (const f of JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).fonts) console.log(f.package.split(" ")[0])' "$root/packaging/fonts.json"); do
  grep -q "\b$font\b" <<<"$depends" || fail "Depends lacks the font package $font"
done

echo "--- hardening of /usr/bin/starvane-companion"
bin="$work/root/usr/bin/starvane-companion"
header=$(readelf --file-header --wide "$bin")
segments=$(readelf --program-headers --wide "$bin")
dynamic=$(readelf --dynamic --wide "$bin")
symbols=$(readelf --dyn-syms --wide "$bin")
grep -Eq 'Type:\s+DYN' <<<"$header" || fail "not position independent (ELF type is not DYN)"
grep -q 'GNU_RELRO' <<<"$segments" || fail "no GNU_RELRO segment"
grep -Eq '\(BIND_NOW\)|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic" || fail "relocations are not bound now (partial RELRO)"
grep -Eq 'GNU_STACK(\s+\S+){5}\s+RW\s' <<<"$segments" || fail "the stack is executable or has no GNU_STACK"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector (__stack_chk_fail)"
fortified=$(grep -Eo '__[a-z_]+_chk\b' <<<"$symbols" | grep -v '^__stack_chk_fail$' | sort -u | tr '\n' ' ')
[[ -n $fortified ]] || fail "no fortified calls (*_chk)"
echo "fortified: $fortified"

echo "--- the page extension"
module="$work/root/usr/lib/starvane-companion/page-extension/starvane-page-pipe.so"
if [[ -f $module ]]; then
  segments=$(readelf --program-headers --wide "$module")
  grep -Eq 'Type:\s+DYN' <<<"$(readelf --file-header --wide "$module")" || fail "the page extension is not a shared object"
  grep -q 'GNU_RELRO' <<<"$segments" || fail "the page extension has no GNU_RELRO segment"
  grep -Eq '\(BIND_NOW\)|\(FLAGS_1\).*\bNOW\b' <<<"$(readelf --dynamic --wide "$module")" ||
    fail "the page extension's relocations are not bound now"
  grep -Eq 'GNU_STACK(\s+\S+){5}\s+RW\s' <<<"$segments" || fail "the page extension's stack is executable"
else
  fail "no page extension at $module"
fi

if ((failures)); then
  echo "$failures packaging check(s) failed" >&2
  exit 1
fi
echo "package checks passed: $deb"
