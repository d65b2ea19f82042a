#!/usr/bin/env bash
# The companion's figures against references measured in the same run, on a private desktop.
#
#   bench/run.sh                 idle CPU and memory signed in, first paint, native fetch of a
#                                small and a 16 MiB body: companion against MiniBrowser and curl
#   bench/run.sh --soak 30m      a long stay signed in (refresh, live channel, alarms rung and
#                                dismissed): PSS, open files and threads over time
#   bench/run.sh --soak 2h --day[=12]
#                                a day of play compressed 12 times (a 24-hour day in 2 hours, see
#                                bench/day.ts) between two quiet stretches: memory by process, open
#                                files, threads, CPU and the page's own census over time, with
#                                trends from the first hour on (BENCH_SETTLE=10m for a short run,
#                                BENCH_IDLE for the quiet stretches, 10m by default)
#   bench/run.sh --fetch         native fetch alone against curl: the 16 MiB body from the first
#                                run on, and a small GET (a minute or two)
#   bench/run.sh --chromium      the view in Chromium through the test host: the 16 MiB body
#                                against curl, first paint of the sign-in strip against a bare page
#
# It builds a binary the page can be driven in (STARVANE_AUTOMATION) into its own folder, talking
# to the demo backend on a port of its own; both can be moved: STARVANE_BENCH_BUILD (build-bench),
# STARVANE_BENCH_PORT (18789). STARVANE_BENCH_BINARY measures a binary built elsewhere instead
# (an automation build for that port, with x11-window beside it). Prints a table and keeps it as
# JSON in bench/results/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

build=${STARVANE_BENCH_BUILD:-build-bench}
port=${STARVANE_BENCH_PORT:-18789}
minibrowser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
soak=""
fetch_only=""
chromium=""
day=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --soak) soak=${2:?--soak takes a duration, e.g. 30m}; shift 2 ;;
    --soak=*) soak=${1#--soak=}; shift ;;
    --fetch) fetch_only=1; shift ;;
    --chromium) chromium=1; shift ;;
    --day) day=12; shift ;;
    --day=*) day=${1#--day=}; shift ;;
    -h | --help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/run.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

[[ -x $minibrowser ]] || { echo "bench/run.sh: no MiniBrowser at $minibrowser (package libwebkit2gtk-4.1-0)" >&2; exit 1; }
[[ -d e2e/node_modules ]] || { echo "bench/run.sh: e2e/node_modules is missing; run scripts/setup.sh" >&2; exit 1; }

if [[ -n ${STARVANE_BENCH_BINARY:-} ]]; then
  binary=$(realpath "$STARVANE_BENCH_BINARY")
else
  cmake -S . -B "$build" -DSTARVANE_AUTOMATION=ON -DSTARVANE_BACKEND_URL="http://127.0.0.1:$port" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target starvane-companion x11-window chromium-host >/dev/null
  binary="$root/$build/starvane-companion"
fi

mkdir -p bench/results
if [[ -n $day ]]; then
  [[ $day =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "bench/run.sh: --day takes a rate, e.g. --day=12" >&2; exit 2; }
  export BENCH_DAY_RATE=$day
  soak=${soak:-2h}
fi
if [[ -n $soak ]]; then
  what=soak
  export BENCH_SOAK=$soak
elif [[ -n $fetch_only ]]; then
  what=fetch
elif [[ -n $chromium ]]; then
  what=chromium
else
  what=compare
fi
output="$root/bench/results/$what-$(date +%Y%m%d-%H%M%S).json"

status=0
(cd e2e && STARVANE_BINARY="$binary" STARVANE_TEST_BACKEND_PORT="$port" \
  BENCH_OUTPUT="$output" npx vitest run --config vitest.bench.config.ts --reporter=dot "bench/$what") || status=$?

[[ -f $output ]] && node bench/report.mjs "$output"
echo
echo "Figures: $output"
exit "$status"
