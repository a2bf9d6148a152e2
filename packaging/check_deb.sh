#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package, shows its metadata, checks it with lintian,
# unpacks it into a scratch root and checks that the programs work from
# there: the unpacked lexvan exports samples/assoc_chars.tab to
# samples/assoc_chars.txt byte for byte. With QL_DEB_INSTALL=1, as root and
# only where quilan-tools is not installed (CI, a throwaway machine), it then
# installs the package with apt-get, runs every program from /usr/bin, purges
# it and checks that no file of it is left. Where the build has the Python
# module, its package python3-quilan-tables is checked the same way (its
# files, lintian, the unpacked module, the installed one found by python3).
# The package is made from a build without tests (-DQL_BUILD_TESTS=OFF): no
# fault injection in the programs, which the check asserts (no QL_FAULT in
# them).
#
#     packaging/check_deb.sh [BUILD_DIR]      (default: build)
#
# A BUILD_DIR configured with -DQL_BUILD_TESTS=OFF is packaged as it is;
# otherwise such a build is configured and made in BUILD_DIR/package. Needs
# cmake (cpack), dpkg-deb, dpkg-shlibdeps (dpkg-dev), file and lintian. The
# package is left in the build it was made from.
set -eu
name=check_deb
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
. "$src/packaging/common.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps file lintian; do
    command -v "$tool" >/dev/null 2>&1 ||
        fail "$tool is not installed (apt-get install cmake dpkg-dev file lintian)"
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
rm -f "$build"/quilan-tools_*.deb "$build"/python3-quilan-tables_*.deb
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

# lintian over a package (its output kept in $tmp/NAME): any error or
# warning, or any hardening tag (PIE, fortify, stack protector, relro, bind
# now), fails. Overrides: none. lintian ends with a non-zero status on errors
# and warnings, or when it could not check the package.
lintian_clean() { # DEB NAME WHAT
    echo "== $name: lintian -I ${1##*/}"
    status=0
    lintian -I --fail-on error,warning "$1" > "$tmp/$2" 2>&1 || status=$?
    cat "$tmp/$2"
    [ "$status" -eq 0 ] || fail "lintian ended with status $status$3"
    if grep -E '^[EW]: |hardening-' "$tmp/$2" >/dev/null; then
        fail "lintian reports errors, warnings or hardening tags$3"
    fi
}
lintian_clean "$deb" lintian ""

root="$tmp/root"
dpkg -x "$deb" "$root"
check_tree "$root" usr/bin usr/share/man/man1 usr/share/doc/quilan-tools usr/share/locale
for program in lexvan ctlkey qlemu qltab; do
    if grep -q QL_FAULT "$root/usr/bin/$program"; then
        fail "usr/bin/$program holds QL_FAULT: the fault injection of the tests is built in"
    fi
done
check_programs "$root/usr/bin" "$root/usr/share/doc/quilan-tools/samples"
echo "$name: ${deb##*/} holds the $(wc -l < "$tmp/expected") expected files, lintian is clean, no fault injection; the unpacked lexvan exports the sample byte for byte"

# The Python module's package, where the build has the module: its own
# files only, lintian-clean, and the module it unpacks loads the sample.
python_deb=
if grep -q '^QL_PYTHON_MISSING:INTERNAL=$' "$build/CMakeCache.txt"; then
    set -- "$build"/python3-quilan-tables_*.deb
    [ "$#" -eq 1 ] && [ -f "$1" ] || fail "cpack made no package python3-quilan-tables_*.deb in $build"
    python_deb=$1
    echo "== $name: dpkg-deb -I ${python_deb##*/}"
    dpkg-deb -I "$python_deb" | tee "$tmp/python-info"
    grep -q '^ Package: python3-quilan-tables$' "$tmp/python-info" || fail "the module's package is not python3-quilan-tables"
    grep -q '^ Depends: .*python3 (>= ' "$tmp/python-info" || fail "the module's package does not depend on python3"
    grep -q '^ Depends: .*libc6' "$tmp/python-info" || fail "the module's package has no Depends on libc6"
    dpkg-deb -c "$python_deb" | tee "$tmp/python-contents"
    awk '$2 != "root/root" { bad = 1 } END { exit !bad }' "$tmp/python-contents" &&
        fail "the module's package holds files that do not belong to root/root"
    module=$(sed -n 's/^QL_PYTHON_DIR:STRING=//p' "$build/CMakeCache.txt")
    awk '$1 !~ /^d/ { print $6 }' "$tmp/python-contents" | sed 's|^\./||' | sort > "$tmp/python-actual"
    printf '%s\n' "usr/share/doc/python3-quilan-tables/changelog.gz" "usr/share/doc/python3-quilan-tables/copyright" \
        "$(grep "usr/$module/quilan_tables\..*\.so$" "$tmp/python-actual")" | sort > "$tmp/python-expected"
    grep -q '\.so$' "$tmp/python-expected" || fail "the module's package holds no usr/$module/quilan_tables.*.so"
    diff -u "$tmp/python-expected" "$tmp/python-actual" || fail "the module's package holds other files than its own"
    lintian_clean "$python_deb" python-lintian " on the module's package"
    dpkg -x "$python_deb" "$tmp/python-root"
    PYTHONPATH="$tmp/python-root/usr/$module" /usr/bin/python3 -c '
import sys, quilan_tables as qt
t = qt.load(sys.argv[1] + "/assoc_chars.tab")
sys.exit(t.to_text("big5") != open(sys.argv[1] + "/assoc_chars.txt", "rb").read())' "$src/samples" ||
        fail "the unpacked module does not export the sample table as lexvan does"
    echo "$name: ${python_deb##*/} holds the module and its documents, lintian is clean; the unpacked module exports the sample byte for byte"
fi

[ "${QL_DEB_INSTALL:-0}" = 1 ] || exit 0
[ "$(id -u)" -eq 0 ] || fail "QL_DEB_INSTALL=1 needs root (apt-get install, apt-get purge)"
if dpkg-query -W -f='${Status}' quilan-tools 2>/dev/null | grep -q ' installed$'; then
    fail "quilan-tools is installed already: not replaced or purged by a check"
fi
echo "== $name: apt-get install ./${deb##*/}, every program from /usr/bin, apt-get purge"
installed=0
purge() {
    [ "$installed" = 1 ] || return 0
    installed=0
    DEBIAN_FRONTEND=noninteractive apt-get purge -y quilan-tools ${python_deb:+python3-quilan-tables} > "$tmp/purge.log" 2>&1 ||
        { cat "$tmp/purge.log" >&2; fail "apt-get purge quilan-tools"; }
}
trap 'purge; rm -rf "$tmp"' EXIT INT TERM
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" ${python_deb:+"$python_deb"} > "$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; fail "apt-get install $deb $python_deb"; }
dpkg-query -L quilan-tools | sort > "$tmp/owned"
if [ -n "$python_deb" ]; then
    dpkg-query -L python3-quilan-tables | sort >> "$tmp/owned"
    (cd / && /usr/bin/python3 -c 'import quilan_tables as qt; qt.load("/usr/share/doc/quilan-tools/samples/assoc_chars.tab")') ||
        fail "Debian's python3 does not find the installed module"
fi
rm -rf "$tmp/work"
check_programs /usr/bin /usr/share/doc/quilan-tools/samples
# ctlkey: save the resident's hotkeys (menu choice 3; a name of at most 19
# characters, so a relative one), load the file back.
(cd "$tmp/work" && printf '3\nkeys.ctl\n' | /usr/bin/ctlkey > ctlkey.log 2>&1) ||
    fail "ctlkey saving a control file ended with status $?"
[ "$(wc -c < "$tmp/work/keys.ctl")" -eq 50 ] || fail "ctlkey did not save a 50-byte control file"
/usr/bin/ctlkey "$tmp/work/keys.ctl" > "$tmp/work/load.log" 2>&1 || fail "ctlkey CONTROL-FILE ended with status $?"
/usr/bin/qltab info "$tmp/work/phrases.tab" > "$tmp/work/info.log" || fail "qltab info ended with status $?"
/usr/bin/qltab export /usr/share/doc/quilan-tools/samples/assoc_chars.tab -o "$tmp/work/qltab.txt" ||
    fail "qltab export ended with status $?"
/usr/bin/qlemu --version | grep -qx "qlemu (quilan-tools) $(field Version)" ||
    fail "qlemu --version does not print the package version $(field Version)"
if command -v man > /dev/null 2>&1; then
    man -w lexvan ctlkey qlemu qltab > /dev/null || fail "man does not find every page"
fi
purge
left=0
while IFS= read -r path; do
    if [ -f "$path" ] || [ -L "$path" ]; then
        echo "left after purge: $path" >&2
        left=1
    fi
done < "$tmp/owned"
[ "$left" = 0 ] || fail "files of quilan-tools are left after apt-get purge"
[ ! -e /usr/share/doc/quilan-tools ] || fail "/usr/share/doc/quilan-tools is left after apt-get purge"
! dpkg-query -W -f='${Status}' quilan-tools 2>/dev/null | grep -q ' installed$' ||
    fail "quilan-tools is still installed after apt-get purge"
echo "$name: installed with apt-get, every program ran from /usr/bin, purged, no file left"
