#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent: does nothing when all is present.
set -euo pipefail

packages=(g++ cmake make libunrar-dev rar googletest libgtest-dev libgmock-dev libbenchmark-dev)
commands_ok() { command -v g++ >/dev/null && command -v cmake >/dev/null && command -v rar >/dev/null; }
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && commands_ok; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi

# libunrar-dev and rar live in Debian's non-free component, which a new machine lacks.
nonfree=/etc/apt/sources.list.d/debian-non-free.sources
# (non-free-firmware, which a new machine often has, is another component.)
if ! grep -rqs -E '^(Components:|deb[[:space:]]).*[[:space:]]non-free([[:space:]]|$)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  uris=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$uris" ] || uris="http://deb.debian.org/debian"
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  $sudo tee "$nonfree" >/dev/null <<SRC
Types: deb
URIs: $uris
Suites: $codename $codename-updates
Components: non-free
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
