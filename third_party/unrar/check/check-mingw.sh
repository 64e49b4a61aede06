#!/usr/bin/env bash
# Builds the library with mingw-w64 and runs a program linked with it under Wine, reading a RAR3
# archive. Usage: third_party/unrar/check/check-mingw.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-"$root/build-unrar-mingw"}
cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/../test-toolchain-mingw.cmake" >/dev/null
cmake --build "$build" -j"${JOBS:-6}" >/dev/null
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/unrar-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
trap '"$wineserver" -k || true; rm -rf "$WINEPREFIX"' EXIT
# Wine maps / as drive Z:.
"$wine" "$build/unrar_version_check.exe" "Z:$root/tests/data/rar3-solid.rar" 2>/dev/null | tr -d '\r'
