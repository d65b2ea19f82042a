#!/bin/sh
# Takes the place of the package installer in test builds: records how it was called and keeps a
# copy of the package, then exits with $STARVANE_STAND_IN_STATUS (0 when unset). Installs nothing.
set -eu
out=${STARVANE_STAND_IN_DIR:?STARVANE_STAND_IN_DIR names where the stand-in installer records its calls}
n=$(ls "$out" | grep -c '^call-' || true)
call="$out/call-$((n + 1))"
mkdir "$call"
for arg in "$@"; do printf '%s\n' "$arg"; done >"$call/argv"
for package; do :; done
# What the folder around the package looked like while the installer ran.
stat -c '%a' "$(dirname "$package")" >"$call/folder-mode"
cp "$package" "$call/package"
# Held until the test lets go ($STARVANE_STAND_IN_GATE exists), so what the page shows meanwhile
# can be looked at.
if [ -n "${STARVANE_STAND_IN_GATE:-}" ]; then
  while [ ! -e "$STARVANE_STAND_IN_GATE" ]; do sleep 0.1; done
fi
exit "${STARVANE_STAND_IN_STATUS:-0}"
