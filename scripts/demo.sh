#!/usr/bin/env bash
# The module's main job, end to end: builds the module and the command-line host, makes a sample
# archive with the rar tool, and drives the module as the search engine would.
# Usage: [JOBS=N] scripts/demo.sh   (JOBS: parallel build jobs, default: the number of processors)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
case $jobs in
  "" | *[!0-9]* | 0) echo "demo.sh: JOBS must be a number from 1, not '$jobs'" >&2; exit 2 ;;
esac
cmake --build "$build" -j"$jobs" --target rarparser rarhost
host="$build/rarhost"

out="$root/out"
sample="$out/sample"
rm -rf "$sample" && mkdir -p "$sample/docs/notes"
printf 'Hello from the sample archive.\n' > "$sample/readme.txt"
printf 'Quarterly report: revenue & costs < budget.\n' > "$sample/docs/report.txt"
printf 'Notizen über Café-Besuche.\n' > "$sample/docs/notes/café.txt"
head -c 20000 /dev/urandom > "$sample/docs/data.bin"
rm -f "$out/sample.rar"
# The tool stores names in the character set of its locale: UTF-8, whatever the caller runs under.
(cd "$sample" && LC_ALL=C.UTF-8 rar a -idq -r "$out/sample.rar" readme.txt docs)

echo "== The module describes itself"
"$host" info
echo
echo "== The items of $out/sample.rar"
"$host" list "$out/sample.rar" --with-list
echo
echo "== Item 0 extracted to standard output"
"$host" extract "$out/sample.rar" 0
echo
"$host" filelist "$out/sample.rar" -o "$out/ArchiveFileList.html"
echo "== The archive file list page is in $out/ArchiveFileList.html"
