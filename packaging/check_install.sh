#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# cmake --install into a temporary prefix gives exactly the files of the
# install layout, and the installed programs work from there.
#
#     packaging/check_install.sh [BUILD_DIR [BINDIR MAN1DIR DOCDIR [LOCALEDIR]]]
#
# BUILD_DIR defaults to build; the directories, relative to the prefix, to
# bin, share/man/man1, share/doc/quilan-tools and share/locale. CMAKE names the cmake to use.
set -eu
name=check_install
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
bindir=${2:-bin}
man1dir=${3:-share/man/man1}
docdir=${4:-share/doc/quilan-tools}
localedir=${5:-share/locale}
cmake=${CMAKE:-cmake}
. "$src/packaging/common.sh"

[ -f "$build/cmake_install.cmake" ] || fail "$build is not a configured build directory"
# In the build tree: its programs run there (a TMPDIR may be mounted noexec).
tmp=$(mktemp -d "$build/ql-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM

prefix="$tmp/prefix"
if ! "$cmake" --install "$build" --prefix "$prefix" > "$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    fail "cmake --install $build --prefix $prefix"
fi
check_tree "$prefix" "$bindir" "$man1dir" "$docdir" "$localedir"
check_programs "$prefix/$bindir" "$prefix/$docdir/samples"
echo "$name: cmake --install gives the $(wc -l < "$tmp/expected") expected files; the installed lexvan exports the sample byte for byte"
