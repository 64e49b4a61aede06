#!/usr/bin/env bash
# The installed tree and the Debian package: install into a DESTDIR and run the installed rarhost;
# build the package, check its contents and control fields (and lintian when present), install it
# with dpkg, run it, purge it and check that nothing is left.
# Usage: tests/package/test-package.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
package=quellvox-rarparser
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "test-package: FAIL: $*" >&2; exit 1; }
step() { echo "test-package: $*"; }

# An archive of two files, made with the rar tool, and a copy renamed so only its signature tells.
mkdir -p "$work/in" "$work/tree"
printf 'alpha\n' > "$work/in/a.txt"
head -c 100000 /dev/urandom > "$work/in/b.bin"
(cd "$work/in" && rar a -idq "$work/tree/sample.rar" a.txt b.bin)
cp "$work/tree/sample.rar" "$work/tree/renamed.bin"

# Checks an installed rarhost: it finds its module, lists and scans.
check_rarhost() {
  local rarhost=$1 module=$2
  "$rarhost" --version | grep -q "^UnRAR " || fail "$rarhost --version names no UnRAR version"
  "$rarhost" info | grep -qx "Module:       $module" || fail "$rarhost info does not load $module"
  local listed
  listed=$("$rarhost" list --json "$work/tree/sample.rar")
  [ "$(printf '%s\n' "$listed" | wc -l)" = 2 ] || fail "list --json: $listed"
  printf '%s\n' "$listed" | grep -q '"path":"b.bin","size":100000' || fail "list --json: $listed"
  "$rarhost" scan "$work/tree" | grep -q "^Archives: 2 (0 failed)  Items: 4 (0 failed)  Bytes: 200012" ||
    fail "scan of the installed rarhost"
}

step "cmake --install into a DESTDIR"
DESTDIR="$work/dest" cmake --install "$build" --prefix /usr >/dev/null
dest=$work/dest/usr
libdir=$(cd "$dest" && find . -path '*/quellvox/parsers/rarparser.so' | sed 's|^\./||; s|/quellvox/parsers/rarparser.so$||')
[ -n "$libdir" ] || fail "no rarparser.so under lib*/quellvox/parsers"
for f in bin/rarhost include/quellvox/qvx_parser.h share/pkgconfig/qvx-parser.pc \
         share/doc/$package/LICENSE share/doc/$package/UnRAR-license.txt share/doc/$package/README.md \
         share/doc/$package/copyright share/man/man1/rarhost.1.gz; do
  [ -f "$dest/$f" ] || fail "not installed: $f"
done
check_rarhost "$dest/bin/rarhost" "$dest/$libdir/quellvox/parsers/rarparser.so"
# The pkg-config file gives the header's folder; a C file including the header compiles with it.
cflags=$(PKG_CONFIG_PATH=$dest/share/pkgconfig pkg-config --cflags qvx-parser)
printf '#include <qvx_parser.h>\nint main(void) { return QVX_VIEWER_INFO_SIZE == 360 ? 0 : 1; }\n' > "$work/use.c"
cc $cflags -o "$work/use" "$work/use.c" && "$work/use" || fail "the header through pkg-config: $cflags"

step "cpack: the Debian package"
(cd "$build" && rm -f ${package}_*.deb && cpack -G DEB >/dev/null 2>&1) || fail "cpack"
deb=$(ls "$build"/${package}_*.deb)
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/rarhost ./usr/$libdir/quellvox/parsers/rarparser.so ./usr/include/quellvox/qvx_parser.h \
         ./usr/share/doc/$package/copyright ./usr/share/doc/$package/UnRAR-license.txt; do
  grep -q " $f\$" <<<"$contents" || fail "not in the package: $f"
done
info=$(dpkg-deb --info "$deb")
for field in "Package: $package" "Section: utils" "Maintainer: " "Depends: .*libc6" "Description: RAR file parser"; do
  grep -q "^ $field" <<<"$info" || fail "control field: $field"
done
if command -v lintian >/dev/null; then
  lintian_out=$(lintian "$deb" 2>&1 | grep -v "running with root privileges" || true)
  [ -z "$lintian_out" ] && echo "  lintian: clean" || echo "$lintian_out" | sed 's/^/  lintian: /'
  ! grep -q "^E: " <<<"$lintian_out" || fail "lintian reports errors"
fi

if [ "$(id -u)" != 0 ]; then
  step "not root: dpkg -i skipped"
  exit 0
fi
step "dpkg -i, the installed rarhost, dpkg --purge"
dpkg --purge "$package" >/dev/null 2>&1 || true
dpkg -i "$deb" >/dev/null || fail "dpkg -i"
files=$(dpkg -L "$package" | while read -r p; do [ -f "$p" ] && echo "$p"; done)
check_rarhost /usr/bin/rarhost "/usr/$libdir/quellvox/parsers/rarparser.so"
dpkg --purge "$package" >/dev/null || fail "dpkg --purge"
for f in $files; do [ ! -e "$f" ] || fail "left after purge: $f"; done
[ ! -e "/usr/$libdir/quellvox" ] || fail "left after purge: /usr/$libdir/quellvox"
[ ! -e "/usr/include/quellvox" ] || fail "left after purge: /usr/include/quellvox"
! dpkg -s "$package" >/dev/null 2>&1 || fail "dpkg still knows $package"
step "ok"
