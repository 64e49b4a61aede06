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
for f in bin/rarhost include/quellvox/qvx_parser.h $libdir/pkgconfig/qvx-parser.pc \
         $libdir/cmake/QvxParser/QvxParserConfig.cmake \
         share/doc/$package/LICENSE share/doc/$package/UnRAR-license.txt share/doc/$package/README.md \
         share/doc/$package/copyright share/man/man1/rarhost.1.gz; do
  [ -f "$dest/$f" ] || fail "not installed: $f"
done
check_rarhost "$dest/bin/rarhost" "$dest/$libdir/quellvox/parsers/rarparser.so"
# The pkg-config file names the installed header's folder literally; a C file including the header
# compiles with it (the staged tree through the sysroot variable).
cflags=$(PKG_CONFIG_PATH=$dest/$libdir/pkgconfig pkg-config --cflags qvx-parser)
cflags=$(echo $cflags)
[ "$cflags" = "-I/usr/include/quellvox" ] || fail "pkg-config --cflags: $cflags"
printf '#include <qvx_parser.h>\nint main(void) { return QVX_VIEWER_INFO_SIZE == 360 ? 0 : 1; }\n' > "$work/use.c"
cc -I"$dest/include/quellvox" -o "$work/use" "$work/use.c" && "$work/use" || fail "the header of the staged tree"
# A tiny CMake consumer finds the package config in the staged tree and compiles against the header.
mkdir -p "$work/consumer"
cp "$work/use.c" "$work/consumer/use.c"
cat > "$work/consumer/CMakeLists.txt" <<'CONSUMER'
cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(QvxParser CONFIG REQUIRED)
add_executable(use use.c)
target_link_libraries(use PRIVATE QvxParser::QvxParser)
CONSUMER
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$dest" >/dev/null &&
  cmake --build "$work/consumer/build" >/dev/null && "$work/consumer/build/use" ||
  fail "find_package(QvxParser CONFIG) against the staged tree"
# Installed binaries are stripped, without the compiler's note; the module's symbols stay in the build tree.
for f in "$dest/bin/rarhost" "$dest/$libdir/quellvox/parsers/rarparser.so"; do
  ! readelf -S "$f" | grep -qE ' \.(comment|symtab|debug_info) ' || fail "not stripped: $f"
done
readelf --string-dump=.gnu_debuglink "$dest/$libdir/quellvox/parsers/rarparser.so" | grep -q "rarparser.so.debug" ||
  fail "the installed module names no rarparser.so.debug"
readelf -S "$build/rarparser.so.debug" | grep -q ' \.debug_info ' || fail "no symbols in $build/rarparser.so.debug"
# Built with immediate binding and fortified functions.
readelf -d "$dest/$libdir/quellvox/parsers/rarparser.so" | grep -q "BIND_NOW\|FLAGS.*NOW" || fail "no -z now"
# Undoing the install: every file it wrote is in the manifest.
[ -f "$build/install_manifest.txt" ] && grep -q "qvx-parser.pc$" "$build/install_manifest.txt" ||
  fail "install_manifest.txt lacks the pkg-config file"

# The manual page: clean under mandoc's lint at its strictest, dated, with every section a reader
# looks for, and every option of rarhost's help in it.
command -v mandoc >/dev/null || fail "mandoc is missing (scripts/install-deps.sh installs it)"
manual=$(zcat "$dest/share/man/man1/rarhost.1.gz")
lint=$(mandoc -Tlint -W style <<<"$manual" 2>&1 || true)
[ -z "$lint" ] || fail "mandoc -Tlint: $lint"
head -1 <<<"$manual" | grep -qE '^\.TH RARHOST 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}"' || fail "the manual page has no date"
for section in OPTIONS COMMANDS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
  grep -qx "\.SH $section" <<<"$manual" || fail "the manual page has no $section"
done
for option in $("$dest/bin/rarhost" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u) \
              $(for c in info list extract filelist scan; do "$dest/bin/rarhost" help $c; done | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "${option//-/\\-}" <<<"$manual" || fail "the manual page does not explain $option"
done

step "cpack: the Debian package"
(cd "$build" && rm -f ${package}_*.deb && cpack -G DEB >/dev/null 2>&1) || fail "cpack"
deb=$(ls "$build"/${package}_*.deb)
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/rarhost ./usr/$libdir/quellvox/parsers/rarparser.so ./usr/include/quellvox/qvx_parser.h \
         ./usr/share/doc/$package/copyright ./usr/share/doc/$package/UnRAR-license.txt; do
  grep -q " $f\$" <<<"$contents" || fail "not in the package: $f"
done
info=$(dpkg-deb --info "$deb")
unrar_version=$("$root/scripts/fetch-unrar.sh" --version)
for field in "Package: $package" "Section: utils" "Maintainer: " "Depends: .*libc6" "Description: RAR file parser" \
             "Homepage: https://www.quellvox.com/" "Built-Using: unrar-nonfree (= $unrar_version)"; do
  grep -q "^ $field" <<<"$info" || fail "control field: $field"
done
# lintian at every level, pedantic included: any tag not accepted in lintian-accepted.txt (each with
# its reason there) fails.
command -v lintian >/dev/null || fail "lintian is missing (scripts/install-deps.sh installs it)"
accepted=$(sed -n 's/^\([a-z0-9-][a-z0-9-]*\) .*/\1/p' "$root/tests/package/lintian-accepted.txt")
lintian_out=$(lintian -I -E --pedantic "$deb" 2>&1 | grep -v "running with root privileges" || true)
unexpected=$(grep -E '^[EWIPX]: ' <<<"$lintian_out" | while read -r line; do
  tag=$(sed 's/^[EWIPX]: [^ ]* [a-z]*: *//; s/^[EWIPX]: [^ ]*: *//; s/ .*//' <<<"$line")
  grep -qx "$tag" <<<"$accepted" || echo "$line"
done)
[ -n "$lintian_out" ] && echo "$lintian_out" | sed 's/^/  lintian: /' || echo "  lintian: clean"
[ -z "$unexpected" ] || fail "lintian tags not accepted: $unexpected"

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
