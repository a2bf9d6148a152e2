#!/bin/sh
# Builds the Debian package, shows its metadata, unpacks it into a scratch
# root and checks that the programs work from there: the unpacked lexvan
# exports samples/assoc_chars.tab to samples/assoc_chars.txt byte for byte.
# The package is made from a build without tests (-DQL_BUILD_TESTS=OFF): no
# fault injection in the programs, which the check asserts (no QL_FAULT in
# them).
#
#     packaging/check_deb.sh [BUILD_DIR]      (default: build)
#
# A BUILD_DIR configured with -DQL_BUILD_TESTS=OFF is packaged as it is;
# otherwise such a build is configured and made in BUILD_DIR/package. Needs
# cmake (cpack), dpkg-deb, dpkg-shlibdeps (dpkg-dev) and file. The package is
# left in the build it was made from.
set -eu
name=check_deb
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
. "$src/packaging/common.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null 2>&1 ||
        fail "$tool is not installed (apt-get install cmake dpkg-dev file)"
done
[ -f "$build/CPackConfig.cmake" ] || fail "$build is not a configured build directory"
build=$(cd "$build" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ql-deb.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM

if ! grep -q '^QL_BUILD_TESTS:BOOL=OFF$' "$build/CMakeCache.txt"; then
    package_build="$build/package"
    echo "== $name: a build without tests in $package_build"
    if ! { cmake -S "$src" -B "$package_build" -DQL_BUILD_TESTS=OFF &&
           cmake --build "$package_build" -j"$(nproc)"; } > "$tmp/build.log" 2>&1; then
        cat "$tmp/build.log" >&2
        fail "the build without tests in $package_build"
    fi
    build=$package_build
fi

echo "== $name: cpack -G DEB in $build"
rm -f "$build"/quilan-tools_*.deb
if ! (cd "$build" && cpack -G DEB) > "$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    fail "cpack -G DEB"
fi
set -- "$build"/quilan-tools_*.deb
[ "$#" -eq 1 ] && [ -f "$1" ] || fail "cpack made no package quilan-tools_*.deb in $build"
deb=$1

echo "== $name: dpkg-deb -I ${deb##*/}"
dpkg-deb -I "$deb" | tee "$tmp/info"
field() {
    sed -n "s/^ $1: //p" "$tmp/info"
}
[ "$(field Package)" = quilan-tools ] || fail "the package is not named quilan-tools"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "the package is not for $(dpkg --print-architecture)"
field Depends | grep -q 'libc6' || fail "no Depends on libc6: shlibdeps did not run"
field Description | grep -q . || fail "the package has no description"

echo "== $name: dpkg-deb -c ${deb##*/}"
dpkg-deb -c "$deb" | tee "$tmp/contents"
# Everything belongs to root, as the package installs it.
if awk '$2 != "root/root" { bad = 1 } END { exit !bad }' "$tmp/contents"; then
    fail "the package holds files that do not belong to root/root"
fi

root="$tmp/root"
dpkg -x "$deb" "$root"
check_tree "$root" usr/bin usr/share/man/man1 usr/share/doc/quilan-tools usr/share/locale
for program in lexvan ctlkey qlemu qltab; do
    if grep -q QL_FAULT "$root/usr/bin/$program"; then
        fail "usr/bin/$program holds QL_FAULT: the fault injection of the tests is built in"
    fi
done
check_programs "$root/usr/bin" "$root/usr/share/doc/quilan-tools/samples"
echo "$name: ${deb##*/} holds the $(wc -l < "$tmp/expected") expected files, no fault injection; the unpacked lexvan exports the sample byte for byte"
