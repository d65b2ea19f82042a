#!/usr/bin/env bash
# Builds every libFuzzer target (tests/fuzz/*_fuzz.cpp) with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each from its seed corpus, tests/fuzz/corpus/<name>/.
# Targets that read JSON take inputs of up to 270,000 bytes, past the nesting bound and past the
# largest text any of their sources accepts (the seed of a deep manifest is 200 KB long); the others
# take up to 4 KiB.
# Each target runs FUZZ_RUNS inputs (default 40000) from the fixed seed FUZZ_SEED (default 1), so a
# run finds the same things on every machine and every try; set another seed to explore further.
# The first argument (default 150 seconds, shared evenly between the targets) bounds the time, four
# times over, so a busy machine still runs every input.
# Any crash, sanitizer finding, leak or time-out fails the run and keeps the input that caused it
# under <build>/fuzz/artifacts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
total=${1:-150}
runs=${FUZZ_RUNS:-40000}
seed=${FUZZ_SEED:-1}
build=${STARVANE_SANITIZE_BUILD:-build-asan}

"$root/scripts/sanitized_build.sh" fuzz_targets >/dev/null

names=()
for source in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  names+=("${name%_fuzz}")
done
each=$((total / ${#names[@]}))
((each >= 1)) || each=1

export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The cookie jar target saves its file (with fsync) at every input: memory-backed when possible.
TMPDIR=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
mkdir -p "$build/fuzz/artifacts"

failed=()
for name in "${names[@]}"; do
  work="$build/fuzz/corpus/$name"
  log="$build/fuzz/$name.log"
  mkdir -p "$work"
  case $name in
    envelope | json | placement | update_manifest) max_len=270000 ;;
    *) max_len=4096 ;;
  esac
  # New inputs go to the working corpus in the build folder; the repo's seeds are only read.
  if "$build/fuzz/${name}_fuzz" -runs="$runs" -seed="$seed" -max_total_time="$((each * 4))" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$build/fuzz/artifacts/$name-" \
    "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    printf '%-16s %s inputs\n' "$name" "${done_runs:-?}"
  else
    printf '%-16s FAILED, see %s\n' "$name" "$log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written)' "$log" |
      head -n 20 || true
    failed+=("$name")
  fi
done
((${#failed[@]} == 0)) || { echo "fuzzing found faults in: ${failed[*]}"; exit 1; }
