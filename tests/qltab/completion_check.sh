#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# qltab's bash completion completes option values given with "=" as with
# a blank (bash splits "--encoding=b" into "--encoding", "=", "b").
#
#     tests/qltab/completion_check.sh qltab/completion.bash
set -u
shopt -s extglob
. "$1" || exit 1
status=0
expect() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _qltab 2>/dev/null
    if [ "${COMPREPLY[*]}" != "$want" ]; then
        echo "completion of '$*': '${COMPREPLY[*]}', expected '$want'"
        status=1
    fi
}
expect "big5" qltab export --encoding b
expect "big5" qltab export --encoding = b
expect "utf-8 big5 gb2312 euc-kr" qltab export --encoding =
expect "export" qltab ex
exit $status
