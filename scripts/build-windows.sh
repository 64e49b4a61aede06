#!/usr/bin/env bash
# Cross-builds the module for Windows x64 with mingw-w64: build-windows/rarparser.dll (beside it the
# UnRAR licence) and build-windows/rarhost.exe, plus the test programs.
# Usage: scripts/build-windows.sh [build-dir] [extra CMake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-windows"}
[ $# -gt 0 ] && shift
cores=$(nproc 2>/dev/null || echo 2)
jobs=${JOBS:-$((cores < 6 ? cores : 6))}

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRARPARSER_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j"$jobs"
echo "built $build/rarparser.dll and $build/rarhost.exe"
