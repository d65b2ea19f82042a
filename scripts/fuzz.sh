#!/usr/bin/env bash
# Builds the bridge's call-decoding fuzz target with libFuzzer and runs it for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
out="$root/build-fuzz"
mkdir -p "$out/corpus"
sources=(src/bridge/args.cpp src/bridge/channels.cpp src/bridge/dispatcher.cpp src/common/text.cpp
  src/bridge/permissions.cpp src/bridge/resources.cpp tests/fuzz/envelope_fuzz.cpp)
binary="$out/envelope_fuzz"
if [[ ! -x $binary ]] || [[ -n $(find "${sources[@]/#/$root/}" "$root/src/bridge" -newer "$binary" -print -quit) ]]; then
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" "${sources[@]/#/$root/}" -o "$binary"
fi
cp -n "$root"/tests/fuzz/corpus/* "$out/corpus/" 2>/dev/null || true
"$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=0 "$out/corpus" 2>&1 | tail -n 3
