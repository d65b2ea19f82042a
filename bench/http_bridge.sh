#!/usr/bin/env bash
# Native fetch through the real binary's bridge against curl. Needs the test build (scripts/test.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/e2e"
STARVANE_BINARY="$root/build-test/starvane-companion" npx vitest run --config vitest.bench.config.ts
