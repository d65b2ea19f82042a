#!/usr/bin/env bash
# Runs the probe once per kind of finding; each run must fail and print the finding's summary,
# the last line of a whole report.
set -uo pipefail
probe=$1
status=0
for case in "segv:SUMMARY: AddressSanitizer: SEGV" \
  "overflow:SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior"; do
  kind=${case%%:*}
  summary=${case#*:}
  output=$("$probe" "$kind" 2>&1)
  code=$?
  if [[ $code -eq 0 || $output != *"$summary"* ]]; then
    echo "$kind: exit status $code, expected a failure ending with \"$summary\"; output:"
    echo "$output"
    status=1
  fi
done
exit $status
