#!/usr/bin/env bash
# Fetches and unpacks Debian's source package of the UnRAR library (Debian's patches applied).
# Usage: scripts/fetch-unrar.sh --version    prints the source version to build (that of libunrar-dev)
#        scripts/fetch-unrar.sh <dest> [version]
# The tree is unpacked beside <dest> and renamed into place, so configures running at once are safe:
# the first rename wins, the others find <dest> complete and discard their copy.
set -euo pipefail

package=unrar-nonfree

# The installed libunrar-dev's source version when present, else the candidate apt would install.
source_version() {
  local v
  v=$(dpkg-query -W -f='${db:Status-Abbrev}|${source:Version}' libunrar-dev 2>/dev/null || true)
  if [ "${v%%|*}" = "ii " ] && [ -n "${v#*|}" ]; then
    echo "${v#*|}"
    return
  fi
  apt-cache show --no-all-versions libunrar-dev 2>/dev/null | awk '
    /^Version:/ { version = $2 }
    /^Source:/ && $3 ~ /^\(/ { source = substr($3, 2, length($3) - 2) }
    END { if (source) print source; else if (version) print version; else exit 1 }'
}

if [ "${1:-}" = "--version" ]; then
  source_version || { echo "fetch-unrar: no version of libunrar-dev known to apt" >&2; exit 1; }
  exit 0
fi
[ $# -ge 1 ] || { echo "usage: $0 <dest> [version] | --version" >&2; exit 2; }
dest=$1
version=${2:-$(source_version)}
[ -f "$dest/dll.hpp" ] && exit 0

for tool in apt-get dpkg-source; do
  command -v "$tool" >/dev/null || { echo "fetch-unrar: $tool missing (run scripts/install-deps.sh)" >&2; exit 1; }
done
parent=$(dirname "$dest")
mkdir -p "$parent"
work=$(mktemp -d "$parent/.fetch-unrar.XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt's download user must be able to write the folder.
chmod 755 "$work"
# Quiet unless a step fails (the signature check of dpkg-source speaks even when it passes).
run() { "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; echo "fetch-unrar: failed: $*" >&2; exit 1; }; }
run sh -c 'cd "$1" && apt-get source --download-only "$2"' sh "$work" "$package=$version"
dsc=$(ls "$work"/*.dsc)
run dpkg-source -x "$dsc" "$work/tree"
[ -f "$work/tree/dll.hpp" ] || { echo "fetch-unrar: $dsc has no dll.hpp" >&2; exit 1; }
if ! mv -T "$work/tree" "$dest" 2>/dev/null; then
  [ -f "$dest/dll.hpp" ] || { echo "fetch-unrar: cannot move the tree to $dest" >&2; exit 1; }
fi
