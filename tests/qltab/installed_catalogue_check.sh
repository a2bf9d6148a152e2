#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# An install to a prefix other than the configured one (cmake --install
# --prefix) gives translated messages: the installed qltab finds its
# catalogues from its own place; so does the program in the build tree
# (build/bin/qltab). Skipped (77) without the C.UTF-8 locale.
#
#     tests/qltab/installed_catalogue_check.sh CMAKE BUILD_DIR
set -u
cmake=$1
build=$2
if ! locale -a 2>/dev/null | grep -qix "c.utf-\{0,1\}8"; then
    echo "installed_catalogue_check: the C.UTF-8 locale is missing (apt-get install locales); skipped"
    exit 77
fi
want="qltab: 未知的命令: 'frobnicate'"
got=$(env -i PATH=/usr/bin:/bin HOME="$build" LC_ALL=C.UTF-8 LANGUAGE=zh_TW "$build/bin/qltab" frobnicate 2>&1)
case $got in
    "$want"*) echo "installed_catalogue_check: $build/bin/qltab speaks zh_TW" ;;
    *) echo "installed_catalogue_check: $build/bin/qltab: expected '$want', got '$got'"; exit 1 ;;
esac
# In the build tree: its programs run there (a TMPDIR may be mounted noexec).
prefix=$(mktemp -d "$2/ql-catalogues.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null 2>&1 || { echo "installed_catalogue_check: the install failed"; exit 1; }
got=$(env -i PATH=/usr/bin:/bin HOME="$prefix" LC_ALL=C.UTF-8 LANGUAGE=zh_TW "$prefix/bin/qltab" frobnicate 2>&1)
case $got in
    "$want"*) echo "installed_catalogue_check: $prefix/bin/qltab speaks zh_TW" ;;
    *) echo "installed_catalogue_check: expected '$want', got '$got'"; exit 1 ;;
esac
