#!/usr/bin/env bash
# Sets everything up, builds the companion against the bundled demo backend, starts both, and
# stops both when the companion ends (tray menu "Quit") or on Ctrl+C.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
port=${STARVANE_DEMO_PORT:-8787}

"$root/scripts/setup.sh"

# A local build trusts the demo backend's own update key, made on first use.
pubkey=$(cd demo-backend && node src/pubkey.js)
cmake -S . -B build -DSTARVANE_TESTS=OFF -DSTARVANE_BACKEND_URL="http://127.0.0.1:$port" \
  -DSTARVANE_UPDATE_PUBKEY="$pubkey" >/dev/null
cmake --build build -j"$(nproc)"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

log=$(mktemp)
(cd demo-backend && PORT=$port exec node src/main.js) >"$log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q '^listening on ' "$log" && break
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$log"; exit 1; }
  sleep 0.1
done
cat "$log"

# Without a display of our own, show the companion on a virtual one and save what it shows.
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  # -displayfd answers once the server takes clients, so nothing starts on a display not yet up.
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$displayfile" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [[ -s $displayfile ]] && break; sleep 0.1; done
  [[ -s $displayfile ]] || { echo "the virtual display did not start" >&2; exit 1; }
  export DISPLAY=":$(tr -d '[:space:]' <"$displayfile")"
  (command -v xcompmgr >/dev/null && exec xcompmgr -n) >/dev/null 2>&1 &
  pids+=($!)
  (sleep 6 && import -window root "$root/build/screenshot.png" &&
    echo "No display here: the companion runs on a virtual one; see build/screenshot.png") &
  pids+=($!)
fi

echo "Starting Starvane Companion. Sign in with the demo account above; quit from the tray menu."
status=0
./build/starvane-companion || status=$?
# A restart (after an update, say) ends this copy and starts another; the backend stays up for as
# long as a copy holds the single-instance lock.
lock=${XDG_RUNTIME_DIR:-$HOME/.cache}/com.starvane.companion.lock
sleep 2
while [[ -e $lock ]] && ! flock -n "$lock" true; do sleep 1; done
exit "$status"
