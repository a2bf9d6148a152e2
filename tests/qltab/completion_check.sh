#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# qltab's bash completion: option values given with "=" as with a blank
# (bash splits "--encoding=b" into "--encoding", "=", "b"); the options of
# each command; file names with blanks one word each, completed as file
# names (compopt -o filenames, so that readline quotes them and marks
# directories with a slash); tables offered whether or not extglob is on (it
# is off here, as in a shell that has not turned it on).
#
#     tests/qltab/completion_check.sh qltab/completion.bash
set -u
. "$1" || exit 1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir "my tables" && : > "my tables/a b.tab" && : > "c d.tab" && : > "e.txt"
compopt() { COMPOPT+=("$*"); }
status=0
expect() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    COMPOPT=()
    _qltab 2>/dev/null
    local got
    got=$(printf '[%s]' "${COMPREPLY[@]}")
    [ "${#COMPREPLY[@]}" -eq 0 ] && got=
    if [ "$got" != "$want" ]; then
        echo "completion of '$*': '$got', expected '$want'"
        status=1
    fi
}
expect "[big5]" qltab export --encoding b
expect "[big5]" qltab export --encoding = b
expect "[utf-8][big5][gb2312][euc-kr]" qltab export --encoding =
expect "[export]" qltab ex
expect "[--json]" qltab info --j
expect "" qltab check --j
expect "" qltab lookup --s
expect "[--round-trip]" qltab diff --r
expect "[import]" qltab im
expect "[--fit][--force]" qltab import --f
expect "[--format=]" qltab export --form
expect "[phrases]" qltab export --format = p
expect "[11][13]" qltab import --code-set 1
expect "[0][1]" qltab import --type =
expect "[e.txt]" qltab import --report e
expect "[c d.tab][my tables]" qltab export ""
expect "[my tables/a b.tab]" qltab info "my tables/"
expect "[e.txt]" qltab build e
expect "[c d.tab]" qltab build -o c
# The same with extglob on (the completion does not depend on it either way).
shopt -s extglob
expect "[c d.tab][my tables]" qltab export ""
expect "[my tables/a b.tab]" qltab info "my tables/"
shopt -u extglob
COMP_WORDS=(qltab build -o c); COMP_CWORD=3; COMPOPT=(); _qltab
if [ "${COMPOPT[*]-}" != "-o filenames" ]; then
    echo "file names are not completed as file names: compopt '${COMPOPT[*]-}'"
    status=1
fi
exit $status
