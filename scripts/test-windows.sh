#!/usr/bin/env bash
# Runs the Windows build's unit and end-to-end tests under Wine.
# Usage: scripts/test-windows.sh [windows-build-dir] [linux-build-dir]
# The rar tool cannot run under Wine: the Linux build's tests run with RARPARSER_PREPARED_ARCHIVES set,
# keeping every archive they make, and the Windows tests take those copies. When the variable is set
# on entry, its folder holds them already (the caller's Linux run made them) and the Linux suite is
# not run again. Dates are checked under four time zones (Wine takes the zone from TZ). JOBS=N bounds
# the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Folders may be given relative to the current one.
build=$(realpath -m "${1:-"$root/build-windows"}")
linux_build=$(realpath -m "${2:-"$root/build"}")
cores=$(nproc 2>/dev/null || echo 2)
jobs=${JOBS:-$((cores < 6 ? cores : 6))}

"$root/scripts/build-windows.sh" "$build" >/dev/null

# Archives for the Windows run, made by the Linux run of the same tests: kept by a run the caller
# made with RARPARSER_PREPARED_ARCHIVES set (CI's first Linux run), or made here.
[ -f "$linux_build/CMakeCache.txt" ] || cmake -S "$root" -B "$linux_build" >/dev/null
cmake --build "$linux_build" -j"$jobs" >/dev/null
if [ -n "${RARPARSER_PREPARED_ARCHIVES:-}" ]; then
  prepared=$(realpath -m "$RARPARSER_PREPARED_ARCHIVES")
  [ -d "$prepared" ] || { echo "RARPARSER_PREPARED_ARCHIVES: no folder $prepared" >&2; exit 1; }
  : >"$build/prepare.log"
else
  prepared="$build/prepared-archives"
  rm -rf "$prepared"
  mkdir -p "$prepared"
  # (A Linux failure is the Linux run's to report; a Windows test that misses its archive says so.)
  RARPARSER_PREPARED_ARCHIVES="$prepared" ctest --test-dir "$linux_build" -j"$jobs" -L 'unit|tsan|e2e' \
    >"$build/prepare.log" 2>&1 || echo "note: some Linux tests failed while preparing the archives ($build/prepare.log)" >&2
fi

# What Linux reports of every test archive, once per zone, for the Windows run to compare with
# (RARPARSER_CORPUS_DIR, when set, adds every archive below that folder).
zones="Europe/Berlin America/New_York Europe/Moscow America/Sao_Paulo"
for zone in $zones; do
  TZ="$zone" RARPARSER_PREPARED_ARCHIVES="$prepared" "$linux_build/tests/e2e_zone_differential_test" \
    >>"$build/prepare.log" 2>&1 || echo "note: the Linux zone records under $zone failed ($build/prepare.log)" >&2
done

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
# Wine gives a process the first Windows zone whose rules of this year match TZ. For Moscow and
# Sao Paulo that is a zone without their past changes (Arab, Argentina Standard Time), not the one a
# Windows machine there is set to: the test prefix holds no such earlier match.
zone_keys='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Time Zones'
for shadow in "Arab Standard Time" "Arabic Standard Time" "Belarus Standard Time" "E. Africa Standard Time" \
  "Jordan Standard Time" "Argentina Standard Time" "Bahia Standard Time"; do
  "$wine" reg delete "$zone_keys\\$shadow" /f >/dev/null 2>&1 || true
done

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
# The date tests under each zone of their table (a Wine process keeps the zone it started in).
[ -n "${RARPARSER_CORPUS_DIR:-}" ] && export RARPARSER_CORPUS_DIR="Z:$(realpath "$RARPARSER_CORPUS_DIR")"
for zone in $zones; do
  tag=$(echo "$zone" | tr '/' '-')
  run "e2e_zone_differential_test-$tag" TZ="$zone" "$wine" "$build/tests/e2e_zone_differential_test.exe"
  run "platform_windows_test-$tag" TZ="$zone" "$wine" "$build/tests/platform_windows_test.exe" --gtest_filter='WindowsTime*'
  run "unrar_time_test-$tag" TZ="$zone" "$wine" "$build/tests/unrar_time_test.exe" --gtest_filter='*OldFormat*'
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
