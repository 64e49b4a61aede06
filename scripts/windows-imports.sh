#!/usr/bin/env bash
# Lists what a Windows binary imports: "dll function" per line, the DLL in lower case, sorted.
# Usage: scripts/windows-imports.sh FILE.dll
set -euo pipefail
x86_64-w64-mingw32-objdump -p "$1" | awk -F'\t' '
  /^\tDLL Name: / { sub(/^\tDLL Name: /, ""); dll = tolower($0); next }
  dll != "" && NF >= 3 && $2 ~ /^[0-9a-f]+$/ { split($3, f, " "); if (f[2] != "") print dll, f[2] }' | sort -u
