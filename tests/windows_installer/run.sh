#!/usr/bin/env bash
# The Windows installer under Wine: a silent per-user install, its shortcut and uninstall entry,
# the switches the updater passes (/UPDATE /R /ARGS), replacing a running copy, the uninstaller
# (program, shortcut, entry and launch-at-login value gone, the player's data kept) and the
# Authenticode signatures.
#
# It packs a stand-in for the companion built from this folder, so it runs before the Windows
# backend exists. When the real installer has been built (scripts/windows.sh, build folder
# $STARVANE_WINDOWS_BUILD, default build-windows), it also installs that one and checks that the
# real program, with no WebView2 Runtime in Wine, ends with 101 and says why.
#
#   tests/windows_installer/run.sh      (build folder: $STARVANE_INSTALLER_TEST_BUILD,
#                                        default build-windows-installer-test)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=$(realpath -m "${STARVANE_INSTALLER_TEST_BUILD:-build-windows-installer-test}")
real_build=$(realpath -m "${STARVANE_WINDOWS_BUILD:-build-windows}")
started=$SECONDS

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[[ -x $wine ]] || { echo "windows installer tests: wine64 is missing (scripts/setup.sh installs it)" >&2; exit 1; }

passed=0 failed=0 skipped=0
pass() { passed=$((passed + 1)); echo "ok    $*"; }
fail() { failed=$((failed + 1)); echo "FAIL  $*"; }
skip() { skipped=$((skipped + 1)); echo "skip  $*"; }
check() { # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# --- build: the stand-in, the shortcut helper and its test, then the stand-in's installer -------
echo "== building the stand-in and its installer in $build"
mkdir -p "$build/logs"
sdk=$(scripts/windows_sdk.sh) || exit 1
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The stand-in links nothing but the system's libraries; the toolchain's library prefix is MinGW's own.
cmake -S tests/windows_installer -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DSV_WINDOWS_DEPS=/usr/x86_64-w64-mingw32 \
  -DSTARVANE_WEBVIEW2_SDK="$sdk" "${launcher[@]}" >"$build/logs/configure.log" 2>&1 ||
  { cat "$build/logs/configure.log"; exit 1; }
cmake --build "$build" -j2 >"$build/logs/build.log" 2>&1 || { cat "$build/logs/build.log"; exit 1; }
build_started=$SECONDS
installer=$(packaging/windows/build_installer.sh "$build" 2>"$build/logs/installer.log" | tail -n1)
[[ -f $installer ]] || { cat "$build/logs/installer.log"; exit 1; }
echo "   installer built in $((SECONDS - build_started)) s: $installer"

# --- Wine: a private profile in the build folder -------------------------------------------------
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
trap '"$wineserver" -k >/dev/null 2>&1' EXIT
rm -rf "$WINEPREFIX"
prefix_started=$SECONDS
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w
echo "   Wine profile made in $((SECONDS - prefix_started)) s"

win() { "$wine" "$@" 2>/dev/null; }
# Runs a program and then waits until every process it started (an uninstaller's copy of itself,
# a companion started by the installer) has ended.
win_wait() { "$wine" "$@" 2>/dev/null; local rc=$?; "$wineserver" -w; return $rc; }
unix_path() { win winepath.exe -u "$1" | tr -d '\r'; }
win_path() { win winepath.exe -w "$1" | tr -d '\r'; }
folder() { win cmd.exe /c echo "%$1%" | tr -d '\r'; }

local_app_data=$(folder LOCALAPPDATA)
roaming_app_data=$(folder APPDATA)
install_dir_win="$local_app_data\\Programs\\Starvane Companion"
install_dir=$(unix_path "$install_dir_win")
shortcut=$(unix_path "$roaming_app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Starvane Companion.lnk")
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.starvane.companion'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

reg_value() { # reg_value KEY NAME -> the value's data ("" and status 1 when absent)
  local line
  line=$(win reg.exe query "$1" /v "$2" | tr -d '\r' | grep -F "    $2    ") || return 1
  sed -E 's/^ +[^ ].*    REG_[A-Z_]+    //' <<<"$line"
}
reg_equals() { [[ $(reg_value "$1" "$2") == "$3" ]]; }
reg_absent() { ! win reg.exe query "$1" /v "$2" >/dev/null; }
key_absent() { ! win reg.exe query "$1" >/dev/null; }

cert=$build/signing/demo-cert.pem
cert_subject=$(openssl x509 -in "$cert" -noout -subject -nameopt compat | sed 's/^subject=//')
signed_by_cert() { # the file's Authenticode signature verifies and chains to the build's certificate
  local report
  report=$(osslsigncode verify -in "$1" -CAfile "$cert" 2>&1) || { echo "$report" | tail -5; return 1; }
  grep -q '^Signature verification: ok' <<<"$report" &&
    grep -qF "Subject: $cert_subject" <<<"$report"
}
unsigned_fails() { # a signature made by another certificate does not pass as ours
  local other=$build/other-cert
  mkdir -p "$other"
  [[ -f $other/cert.pem ]] || openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=someone else" \
    -keyout "$other/key.pem" -out "$other/cert.pem" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
  cp "$1" "$other/copy.exe"
  STARVANE_SIGN_CERT=$other/cert.pem STARVANE_SIGN_KEY=$other/key.pem packaging/windows/sign.sh "$other/copy.exe"
  ! signed_by_cert "$other/copy.exe" >/dev/null
}

echo "== signatures"
check "the installer is signed by the build's certificate" signed_by_cert "$installer"
check "the packed program is signed" signed_by_cert "$build/installer/stage/starvane-companion.exe"
check "the shortcut helper is signed" signed_by_cert "$build/installer/stage/set-shortcut-app-id.exe"
check "a file signed by another certificate is not taken for ours" unsigned_fails "$installer"

echo "== shortcut identifier against a fake shell link"
if win "$build/shortcut_app_id_test.exe"; then pass "set-shortcut-app-id's calls"; else fail "set-shortcut-app-id's calls"; fi

echo "== silent install"
win_wait "$installer" /S
check "the installer ends with 0" test $? -eq 0
check "the program is in %LOCALAPPDATA%\\Programs\\Starvane Companion" test -f "$install_dir/starvane-companion.exe"
check "WebView2Loader.dll is beside it" test -f "$install_dir/WebView2Loader.dll"
# Never the tests' stand-in runtime (tests/windows_program/stand_in/), whatever lay in the build.
check "and it is Microsoft's loader from the SDK" cmp -s "$install_dir/WebView2Loader.dll" "$sdk/native/x64/WebView2Loader.dll"
check "the uninstaller is there" test -f "$install_dir/uninstall.exe"
check "the installed program is signed" signed_by_cert "$install_dir/starvane-companion.exe"
check "the installed uninstaller is signed" signed_by_cert "$install_dir/uninstall.exe"
check "the Start-menu shortcut exists" test -f "$shortcut"
win "$build/set-shortcut-app-id.exe" "$(win_path "$shortcut")" com.starvane.companion
check "Wine's shell link takes the AppUserModelID through IPropertyStore" test $? -eq 0
check "uninstall entry: DisplayName" reg_equals "$uninstall_key" DisplayName "Starvane Companion"
check "uninstall entry: DisplayVersion" reg_equals "$uninstall_key" DisplayVersion "0.2.0"
check "uninstall entry: Publisher" reg_equals "$uninstall_key" Publisher "Starvane"
check "uninstall entry: InstallLocation" reg_equals "$uninstall_key" InstallLocation "$install_dir_win"
check "uninstall entry: DisplayIcon" reg_equals "$uninstall_key" DisplayIcon "\"$install_dir_win\\starvane-companion.exe\",0"
check "uninstall entry: UninstallString" reg_equals "$uninstall_key" UninstallString "\"$install_dir_win\\uninstall.exe\""
check "uninstall entry: QuietUninstallString" reg_equals "$uninstall_key" QuietUninstallString "\"$install_dir_win\\uninstall.exe\" /S"
check "uninstall entry: NoModify" reg_equals "$uninstall_key" NoModify 0x1
check "uninstall entry: NoRepair" reg_equals "$uninstall_key" NoRepair 0x1
size=$(reg_value "$uninstall_key" EstimatedSize)
check "uninstall entry: EstimatedSize in KiB ($size)" test $((size)) -gt 100

echo "== the installed stand-in without a WebView2 Runtime"
"$wine" "$install_dir/starvane-companion.exe" 2>"$build/stand-in.stderr"
status=$?
check "the stand-in ends with 101 (status $status)" test "$status" -eq 101
check "and names the Microsoft Edge WebView2 Runtime" grep -q "Microsoft Edge WebView2 Runtime" "$build/stand-in.stderr"

echo "== update: /S /UPDATE /R /ARGS"
record_win="$local_app_data\\stand-in-arguments.txt"
record=$(unix_path "$record_win")
rm -f "$record"
win reg.exe add "$run_key" /v "Starvane Companion" /t REG_SZ /d "\"$install_dir_win\\starvane-companion.exe\" " /f >/dev/null
# The arguments as the updater quotes them: a space, a tab or a "/" (or nothing) gets quotes.
SV_STAND_IN_RECORD=$record_win win_wait "$installer" /S /UPDATE /R /ARGS plain "with space" "a/b" "" -k=v
check "the update ends with 0" test $? -eq 0
expected=$'plain\nwith space\na/b\n\n-k=v'
check "/R started the companion with the /ARGS arguments, quoting kept" test "$(cat "$record" 2>/dev/null)" == "$expected"
check "the update keeps the launch-at-login value" reg_equals "$run_key" "Starvane Companion" "\"$install_dir_win\\starvane-companion.exe\" "

echo "== update over a running companion"
SV_STAND_IN_HOLD_MS=600000 "$wine" "$install_dir/starvane-companion.exe" 2>/dev/null &
running=$!
sleep 2
win_wait "$installer" /S /UPDATE
status=$?
check "the update replaced the running copy (status $status)" test "$status" -eq 0
check "the running copy was ended" bash -c "! kill -0 $running 2>/dev/null"
wait "$running" 2>/dev/null

echo "== /UPDATE keeps the folder of a custom install"
# NSIS takes /D= unquoted and last, and Wine quotes an argument with a space: a folder without one.
custom_win='C:\Games\Starvane'
custom=$(unix_path "$custom_win")
win_wait "$installer" /S "/D=$custom_win"
win_wait "$installer" /S /UPDATE
check "the update went into the custom folder" reg_equals "$uninstall_key" InstallLocation "$custom_win"
check "and the program is there" test -f "$custom/starvane-companion.exe"
win_wait "$custom/uninstall.exe" /S
check "the custom folder's uninstaller removes it" test ! -e "$custom"

echo "== passive install (/P): progress only, no questions"
if command -v xvfb-run >/dev/null; then
  # A page waiting for an answer would never end; the time-out turns that into a failure.
  rm -f "$install_dir/starvane-companion.exe"
  xvfb-run -a bash -c 'timeout 120 "$0" "$1" /P 2>/dev/null; rc=$?; "$2" -w; exit $rc' \
    "$wine" "$installer" "$wineserver"
  check "/P installs and closes by itself" test $? -eq 0
  check "and the program is there" test -f "$install_dir/starvane-companion.exe"
else
  skip "/P needs a display: xvfb-run is missing (scripts/setup.sh installs xvfb)"
fi

echo "== uninstall"
win_wait "$installer" /S
data=$(unix_path "$local_app_data\\com.starvane.companion")
placement=$(unix_path "$roaming_app_data\\com.starvane.companion")
mkdir -p "$data" "$placement"
echo cookies >"$data/.cookies"
echo '{}' >"$placement/.window-state.json"
win reg.exe add "$run_key" /v "Starvane Companion" /t REG_SZ /d "\"$install_dir_win\\starvane-companion.exe\" " /f >/dev/null
win_wait "$install_dir/uninstall.exe" /S
check "the program is gone" test ! -e "$install_dir/starvane-companion.exe"
check "the loader is gone" test ! -e "$install_dir/WebView2Loader.dll"
check "the install folder is gone" test ! -e "$install_dir"
check "the shortcut is gone" test ! -e "$shortcut"
check "the uninstall entry is gone" key_absent "$uninstall_key"
check "the launch-at-login value is gone" reg_absent "$run_key" "Starvane Companion"
check "the player's data is kept" test -f "$data/.cookies"
check "the window placement is kept" test -f "$placement/.window-state.json"

echo "== the real program"
real_installer=$(ls "$real_build"/installer/starvane-companion_*_x64-setup.exe 2>/dev/null | head -n1)
if [[ -z $real_installer ]]; then
  skip "the real program's start without a WebView2 Runtime: no installer in $real_build/installer (scripts/windows.sh builds it)"
else
  cert=$real_build/signing/demo-cert.pem
  if [[ -n ${STARVANE_SIGN_CERT:-} ]]; then cert=$STARVANE_SIGN_CERT; fi
  cert_subject=$(openssl x509 -in "$cert" -noout -subject -nameopt compat | sed 's/^subject=//')
  check "the real installer is signed" signed_by_cert "$real_installer"
  win_wait "$real_installer" /S
  check "the real installer ends with 0" test $? -eq 0
  check "the real program is signed" signed_by_cert "$install_dir/starvane-companion.exe"
  check "the real installer carries Microsoft's loader" cmp -s "$install_dir/WebView2Loader.dll" "$sdk/native/x64/WebView2Loader.dll"
  "$wine" "$install_dir/starvane-companion.exe" 2>"$build/real.stderr"
  status=$?
  "$wineserver" -w
  check "the real program ends with 101 without a WebView2 Runtime (status $status)" test "$status" -eq 101
  check "and names the Microsoft Edge WebView2 Runtime" grep -q "Microsoft Edge WebView2 Runtime" "$build/real.stderr"
  win_wait "$install_dir/uninstall.exe" /S
  check "the real uninstaller removes the program" test ! -e "$install_dir/starvane-companion.exe"
fi

echo "windows installer tests took $((SECONDS - started)) s"
echo "windows_installer: $passed passed, $failed failed, $skipped skipped"
((failed == 0))
