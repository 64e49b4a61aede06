#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent: does nothing when all is present.
set -euo pipefail

# dpkg-dev unpacks the UnRAR library's source package (scripts/fetch-unrar.sh); clang with its runtime
# builds the second compiler's tests and the fuzz targets; mingw-w64 and wine64 the Windows DLL and its
# tests; the JSON and argument libraries are rarhost's; pkg-config, lintian and mandoc check the package
# and its manual page; tmux shows rarhost on a terminal of a given width.
packages=(g++ cmake make dpkg-dev rar googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev mingw-w64 wine64 nlohmann-json3-dev libcli11-dev pkg-config lintian
  mandoc tmux)
commands_ok() { command -v g++ >/dev/null && command -v cmake >/dev/null && command -v rar >/dev/null; }
# True when a stanza (or a one-line entry) of the apt sources of type $1 lists the non-free component.
# (non-free-firmware, which a new machine often has, is another component.)
has_nonfree() {
  local type=$1
  grep -qs -E "^$type[[:space:]].*[[:space:]]non-free([[:space:]]|\$)" /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.list && return 0
  awk -v type="$type" '
    function flush() { if (t && c) found = 1; t = c = 0 }
    FNR == 1 { flush() }
    /^[[:space:]]*$/ { flush(); next }
    tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == type) t = 1 }
    tolower($1) == "components:" { for (i = 2; i <= NF; i++) if ($i == "non-free") c = 1 }
    END { flush(); exit !found }' /etc/apt/sources.list.d/*.sources 2>/dev/null
}
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && commands_ok && has_nonfree deb && has_nonfree deb-src; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi

# rar lives in Debian's non-free component, which a new machine lacks; the UnRAR library is built from
# that component's source package.
uris=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[ -n "$uris" ] || uris="http://deb.debian.org/debian"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
write_source() {
  $sudo tee "$2" >/dev/null <<SRC
Types: $1
URIs: $uris
Suites: $codename $codename-updates
Components: non-free
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
}
has_nonfree deb || write_source deb /etc/apt/sources.list.d/debian-non-free.sources
has_nonfree deb-src || write_source deb-src /etc/apt/sources.list.d/debian-non-free-src.sources

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
