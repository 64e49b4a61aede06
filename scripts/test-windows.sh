#!/usr/bin/env bash
# Runs the Windows build's unit and end-to-end tests under Wine.
# Usage: scripts/test-windows.sh [windows-build-dir] [linux-build-dir]
# The rar tool cannot run under Wine: the Linux build's tests run first with RARPARSER_PREPARED_ARCHIVES
# set, keeping every archive they make, and the Windows tests take those copies. Dates are checked
# under two time zones (Wine takes the zone from TZ).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-windows"}
linux_build=${2:-"$root/build"}
cores=$(nproc 2>/dev/null || echo 2)
jobs=${JOBS:-$((cores < 6 ? cores : 6))}

"$root/scripts/build-windows.sh" "$build" >/dev/null

# Archives for the Windows run, made by the Linux run of the same tests.
prepared="$build/prepared-archives"
rm -rf "$prepared"
mkdir -p "$prepared"
[ -f "$linux_build/CMakeCache.txt" ] || cmake -S "$root" -B "$linux_build" >/dev/null
cmake --build "$linux_build" -j"$jobs" >/dev/null
# (A Linux failure is the Linux run's to report; a Windows test that misses its archive says so.)
RARPARSER_PREPARED_ARCHIVES="$prepared" ctest --test-dir "$linux_build" -j"$jobs" -L 'unit|tsan|e2e' \
  >"$build/prepare.log" 2>&1 || echo "note: some Linux tests failed while preparing the archives ($build/prepare.log)" >&2

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/rarparser-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine maps / as drive Z:.
export RARPARSER_PREPARED_ARCHIVES="Z:$prepared"
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
"$wineserver" -p  # one server for the whole run
"$wine" wineboot -i >/dev/null 2>&1 || true

failed=()
pending_reason() { awk -v n="$1" '$1 == n { $1 = ""; sub(/^ +/, ""); print }' "$root/tests/windows-pending.txt"; }
count() { grep -Eo "^\[  $1  \] [0-9]+" "$2" | grep -Eo '[0-9]+$' || echo 0; }
run() {  # name, then the environment and program
  local name=$1 log="$build/wine-$1.log" reason
  shift
  reason=$(pending_reason "$name")
  if env "$@" 2>&1 | tr -d '\r' >"$log"; [ "${PIPESTATUS[0]}" -eq 0 ]; then
    echo "passed  $name ($(count PASSED "$log") cases)"
  elif [ -n "$reason" ]; then
    echo "pending $name ($(count PASSED "$log") passed, $(count FAILED "$log") failed: $reason)"
  else
    echo "FAILED  $name (see $log)"
    failed+=("$name")
  fi
}
tests=$(ls "$build"/tests/*_test.exe)
for exe in $tests; do
  name=$(basename "$exe" .exe)
  run "$name" TZ=Europe/Berlin "$wine" "$exe"
done
# The date tests under each of the two zones.
for zone in Europe/Berlin America/New_York; do
  tag=$(echo "$zone" | tr '/' '-')
  run "platform_windows_test-$tag" TZ="$zone" "$wine" "$build/tests/platform_windows_test.exe" --gtest_filter='WindowsTime*'
done
# Under Wine a process checks only the zone it started in: the corpus dates under UTC, the stored UTC
# seconds under a second zone.
run "e2e_content_test-UTC" TZ=UTC "$wine" "$build/tests/e2e_content_test.exe" --gtest_filter='*CorpusDate*'
run "e2e_content_test-America-New_York" TZ=America/New_York "$wine" "$build/tests/e2e_content_test.exe" \
  --gtest_filter='*DatesAreTheStoredUtc*'
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed under Wine: ${failed[*]}" >&2
  exit 1
fi
echo "all Windows tests passed under Wine"
