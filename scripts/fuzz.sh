#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, runs the regression set (tests/data/fuzz) through each
# archive target once, then runs each target for a bounded time, JOBS at a time (default 2), on seeds
# from the test data and archives made here with the rar tool. Any crash, leak, timeout or failed
# check stops the step with the input saved in the artifacts folder.
#   scripts/fuzz.sh [build folder]     RARPARSER_FUZZ_SECONDS (default 60) per target
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${RARPARSER_FUZZ_SECONDS:-60}
jobs=${JOBS:-2}
targets=(fuzz_unrar fuzz_module fuzz_module_sequence fuzz_conversion fuzz_html fuzz_filename)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DRARPARSER_FUZZ=ON -DRARPARSER_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/rarparser-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts=${RARPARSER_FUZZ_ARTIFACTS:-$root/fuzz-artifacts}
mkdir -p "$artifacts" "$work/archives" "$work/sequences" "$work/made"

# Seeds: every test-data archive, and a few made now (plain, solid, links, encrypted, volumes).
find "$root/tests/data" -name '*.rar' -size -200k -exec cp {} "$work/archives/" \;
if command -v rar >/dev/null; then
  (
    cd "$work/made"
    mkdir -p sub/deeper && printf 'first\n' >a.txt && printf 'second item\n' >sub/b.txt
    head -c 20000 /dev/zero >sub/deeper/zeros.bin && ln -s ../a.txt sub/link
    rar a -idq -r "$work/archives/made-plain.rar" a.txt sub
    rar a -idq -r -s "$work/archives/made-solid.rar" a.txt sub
    rar a -idq -r -ol "$work/archives/made-links.rar" a.txt sub
    rar a -idq -r -psecret "$work/archives/made-encrypted.rar" a.txt sub
    rar a -idq -r -m0 -v8k "$work/archives/made-volumes.rar" sub/deeper/zeros.bin
  ) >/dev/null
fi
# The sequence target reads a count and that many call bytes before the archive.
for seed in "$work/archives"/*; do
  name=$(basename "$seed")
  { printf '\x08\x00\x01\x01\x12\x03\x0c\x04\x06'; cat "$seed"; } >"$work/sequences/$name"
done

# Archives are kept to 32 KiB: small inputs reach the same header and decoder paths many times faster.
# One allocation above the module's bound on a dictionary (1 GiB) is a finding; the library's largest
# other buffer, the RAR 3 text model's, stays below it (its size is a byte of the input, in MiB).
limits="-timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=1024"
run() {
  local target=$1 seeds=$2 dict=${3:-}
  mkdir -p "$work/corpus-$target"
  # shellcheck disable=SC2086
  "$build/fuzz/$target" -max_total_time="$seconds" $limits -print_final_stats=1 \
    -max_len=32768 ${dict:+-dict="$dict"} -artifact_prefix="$artifacts/$target-" "$work/corpus-$target" "$seeds" \
    >"$work/$target.log" 2>&1 || {
    tail -60 "$work/$target.log"
    echo "FUZZ FINDING in $target: see $artifacts" >&2
    return 1
  }
}

# The regression set: every minimised input once through the library alone and the whole job.
regressions=$(find "$root/tests/data/fuzz" -type f ! -name '*.py' ! -name '*.md' | sort)
for target in fuzz_unrar fuzz_module; do
  # shellcheck disable=SC2086
  "$build/fuzz/$target" $limits $regressions >"$work/$target-regressions.log" 2>&1 || {
    tail -60 "$work/$target-regressions.log"
    echo "FUZZ REGRESSION in $target (tests/data/fuzz)" >&2
    exit 1
  }
done
echo "fuzz: regression set: $(echo "$regressions" | wc -l) inputs through fuzz_unrar and fuzz_module"

status=0
running=0
start() {  # target, seeds, dictionary: started when fewer than $jobs runs are going
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run "$@" &
  running=$((running + 1))
}
start fuzz_unrar "$work/archives" "$root/fuzz/rar.dict"
start fuzz_module "$work/archives" "$root/fuzz/rar.dict"
start fuzz_module_sequence "$work/sequences" "$root/fuzz/rar.dict"
start fuzz_conversion "$root/fuzz/seeds/text"
start fuzz_html "$root/fuzz/seeds/text"
start fuzz_filename "$root/fuzz/seeds/text"
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done

total=0
for target in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' "$work/$target.log" | tail -1 || true)
  echo "fuzz: $target: ${runs:-0} runs, ${cov:-0} coverage points"
  total=$((total + ${runs:-0}))
done
echo "fuzz: $total runs in total"
exit $status
