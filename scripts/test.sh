#!/usr/bin/env bash
# Builds everything and runs all tests. Usage: [JOBS=N] scripts/test.sh [build-dir] [extra cmake options...]
# JOBS: parallel build and test jobs (default: the number of processors).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${1:-"$root/build"}
shift || true
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
case $jobs in
  "" | *[!0-9]* | 0) echo "test.sh: JOBS must be a number from 1, not '$jobs'" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600
