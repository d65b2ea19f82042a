#!/usr/bin/env bash
# Authenticode-signs a Windows program in place with the certificate and key named by
# STARVANE_SIGN_CERT and STARVANE_SIGN_KEY (PEM; the certificate file may hold the chain after the
# signing certificate). STARVANE_SIGN_PASSWORD_FILE names a file holding the key's password, if any.
# No time stamp: it needs a time-stamping server, and this build reaches none.
set -euo pipefail
file=${1:?usage: sign.sh FILE}
: "${STARVANE_SIGN_CERT:?STARVANE_SIGN_CERT names the code-signing certificate (PEM)}"
: "${STARVANE_SIGN_KEY:?STARVANE_SIGN_KEY names its private key (PEM)}"
pass=()
[[ -n ${STARVANE_SIGN_PASSWORD_FILE:-} ]] && pass=(-readpass "$STARVANE_SIGN_PASSWORD_FILE")
signed=$(mktemp "${file}.signing.XXXXXX")
trap 'rm -f "$signed"' EXIT
# osslsigncode refuses to overwrite, so it writes beside the file and the result replaces it.
rm -f "$signed"
osslsigncode sign -certs "$STARVANE_SIGN_CERT" -key "$STARVANE_SIGN_KEY" "${pass[@]}" -h sha256 \
  -n "Starvane Companion" -in "$file" -out "$signed" >/dev/null
mv -f "$signed" "$file"
