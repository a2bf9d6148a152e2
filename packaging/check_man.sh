#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Lints manual pages: groff must format each without a single warning, and so
# must mandoc when it is installed. Exit 77 (skipped) without groff.
#
#     packaging/check_man.sh PAGE...     (PAGE: lexvan for lexvan.1, or a file)
set -u

if ! command -v groff >/dev/null 2>&1; then
    echo "check_man: groff is not installed; the manual pages are not checked (apt-get install groff-base)"
    exit 77
fi
if [ "$#" -eq 0 ]; then
    echo "usage: check_man.sh PAGE..." >&2
    exit 2
fi

status=0
for page in "$@"; do
    [ -f "$page" ] || page="$page.1"
    if [ ! -f "$page" ]; then
        echo "check_man: no manual page $page"
        status=1
        continue
    fi
    # The pages are UTF-8 (-K utf8 whatever the locale); utf8 is the device
    # man uses on a terminal.
    ok=1
    out=$(groff -K utf8 -Tutf8 -man -ww -z "$page" 2>&1)
    if [ $? -ne 0 ] || [ -n "$out" ]; then
        echo "check_man: groff on $page:"
        echo "$out"
        ok=0
    fi
    checkers="groff"
    if command -v mandoc >/dev/null 2>&1; then
        checkers="groff and mandoc"
        out=$(mandoc -T lint -W warning "$page" 2>&1)
        if [ $? -ne 0 ] || [ -n "$out" ]; then
            echo "check_man: mandoc on $page:"
            echo "$out"
            ok=0
        fi
    fi
    if [ "$ok" -eq 1 ]; then
        echo "check_man: $page: no warnings from $checkers"
    else
        status=1
    fi
done
exit "$status"
