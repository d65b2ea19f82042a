#!/usr/bin/env bash
# Packs the companion into its per-user NSIS installer and signs the program, the uninstaller
# and the installer.
#
#   build_installer.sh BUILD_DIR [OUT_DIR]
#
# BUILD_DIR is a Windows build folder: its windows_package.env (written by
# windows_packaging.cmake) names the program, the loader DLL, the shortcut helper and the version.
# OUT_DIR defaults to BUILD_DIR/installer. Prints the installer's path as the last line.
#
# Signing uses STARVANE_SIGN_CERT and STARVANE_SIGN_KEY when both are set (see sign.sh). Without
# them a self-signed demo certificate is made once per build folder, under BUILD_DIR/signing: it
# proves the files are signed, but Windows will not trust it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: build_installer.sh BUILD_DIR [OUT_DIR]}" && pwd)
out=${2:-$build/installer}
env_file=$build/windows_package.env
[[ -f $env_file ]] || { echo "build_installer: no $env_file; configure the build with windows_packaging.cmake" >&2; exit 1; }
# shellcheck source=/dev/null
source "$env_file"
for f in "$SV_PROGRAM" "$SV_LOADER" "$SV_APP_ID_TOOL"; do
  [[ -f $f ]] || { echo "build_installer: $f is missing; build the program first" >&2; exit 1; }
done

if [[ -n ${STARVANE_SIGN_CERT:-} && -n ${STARVANE_SIGN_KEY:-} ]]; then
  echo "build_installer: signing with $STARVANE_SIGN_CERT" >&2
else
  signing=$build/signing
  export STARVANE_SIGN_CERT=$signing/demo-cert.pem STARVANE_SIGN_KEY=$signing/demo-key.pem
  unset STARVANE_SIGN_PASSWORD_FILE
  if [[ ! -f $STARVANE_SIGN_CERT || ! -f $STARVANE_SIGN_KEY ]]; then
    mkdir -p "$signing"
    chmod 700 "$signing"
    openssl req -x509 -newkey rsa:3072 -sha256 -days 825 -nodes \
      -keyout "$STARVANE_SIGN_KEY" -out "$STARVANE_SIGN_CERT" \
      -subj "/CN=Starvane Companion demo code signing (not trusted)" \
      -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
      -addext "extendedKeyUsage=codeSigning" 2>/dev/null
    echo "build_installer: made a self-signed DEMO certificate in $signing (Windows will not trust it;" \
      "set STARVANE_SIGN_CERT and STARVANE_SIGN_KEY to sign for real)" >&2
  else
    echo "build_installer: signing with the DEMO certificate in $signing" >&2
  fi
fi
export STARVANE_SIGN_CERT STARVANE_SIGN_KEY

stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage"
cp "$SV_PROGRAM" "$stage/starvane-companion.exe"
cp "$SV_APP_ID_TOOL" "$stage/set-shortcut-app-id.exe"
"$here/sign.sh" "$stage/starvane-companion.exe"
"$here/sign.sh" "$stage/set-shortcut-app-id.exe"

installer=$out/starvane-companion_${SV_VERSION}_x64-setup.exe
rm -f "$installer"
makensis -V2 -INPUTCHARSET UTF8 \
  "-DSV_VERSION=$SV_VERSION" "-DSV_APP_ID=$SV_APP_ID" \
  "-DSV_PROGRAM=$stage/starvane-companion.exe" "-DSV_LOADER=$SV_LOADER" \
  "-DSV_APP_ID_TOOL=$stage/set-shortcut-app-id.exe" \
  "-DSV_ICON=$(cd "$here/../.." && pwd)/icons/icon.ico" \
  "-DSV_OUT_FILE=$installer" "-DSV_SIGN=$here/sign.sh" \
  "$here/installer.nsi" >&2
"$here/sign.sh" "$installer"
echo "$installer"
