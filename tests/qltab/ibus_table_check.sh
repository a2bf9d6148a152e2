#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# ibus-table as the client of a table's phrases export: a table source with
# SUGGESTION_MODE = TRUE built with `ibus-table-createdb -g PHRASES`, then
# sqlite3 checks that the database's suggestions are exactly the table's
# entries, key and entry joined, with weights that fall in the table's order
# under each key (ibus-table offers a key's suggestions by weight within
# each length of phrase).
#
#     ibus_table_check.sh QLTAB              a sample table, and a fitted table of
#                                            ibus-table's own phrase.txt.bz2
#     ibus_table_check.sh QLTAB PHRASES...   the given phrases files (exports)
#
# QLTAB is the built qltab: its import makes the tables, its export
# --format=phrases the suggestions' source. Ends with 77 (skipped) without
# ibus-table-createdb or sqlite3.
set -eu
qltab=$1
shift
for tool in ibus-table-createdb sqlite3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "ibus_table_check: $tool not found (apt-get install ibus-table sqlite3, or tools/bootstrap --tests); skipped"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C.UTF-8
mkdir -p "$HOME"

cat >"$work/source.txt" <<'SOURCE'
SCIM_Generic_Table_Phrase_Library_TEXT
VERSION_1_0
BEGIN_DEFINITION
UUID = 5f0e4f2c-25a0-4d6e-9a57-7ab1f3d1c0a1
SERIAL_NUMBER = 20270102
ICON = ibus-table.svg
SYMBOL = T
NAME = T
LANGUAGES = zh_TW,zh_CN
VALID_INPUT_CHARS = abcdefghijklmnopqrstuvwxyz
MAX_KEY_LENGTH = 4
USER_CAN_DEFINE_PHRASE = FALSE
PINYIN_MODE = FALSE
SUGGESTION_MODE = TRUE
END_DEFINITION
BEGIN_TABLE
a	電	1
END_TABLE
SOURCE

failed=0
check() { # NAME PHRASES
    name=$1
    phrases=$2
    rm -f "$work/T.db"
    if ! ibus-table-createdb -n "$work/T.db" -s "$work/source.txt" -g "$phrases" >"$work/createdb.log" 2>&1; then
        echo "$name: ibus-table-createdb failed:"
        cat "$work/createdb.log"
        failed=1
        return
    fi
    # The export beside the suggestions: the same rows both ways, as many,
    # and under each key weights that fall in the export's (the table's) order.
    result=$(sqlite3 "$work/T.db" <<SQL
CREATE TABLE expected (phrase TEXT, freq INTEGER);
.mode tabs
.import "$phrases" expected
SELECT (SELECT count(*) FROM suggestion) || ' ' || (SELECT count(*) FROM expected)
    || ' ' || (SELECT count(*) FROM (SELECT phrase, freq FROM suggestion EXCEPT SELECT phrase, freq FROM expected))
    || ' ' || (SELECT count(*) FROM (SELECT phrase, freq FROM expected EXCEPT SELECT phrase, freq FROM suggestion))
    || ' ' || (SELECT count(*) FROM (SELECT freq, lag(freq) OVER (PARTITION BY substr(phrase, 1, 1) ORDER BY rowid) AS before
                                      FROM expected) WHERE before IS NOT NULL AND freq >= before)
    || ' ' || (SELECT count(DISTINCT substr(phrase, 1, 1)) FROM suggestion);
SQL
)
    set -- $result
    if [ "$#" -ne 6 ] || [ "$1" != "$2" ] || [ "$3" != 0 ] || [ "$4" != 0 ] || [ "$5" != 0 ] || [ "$1" = 0 ]; then
        echo "$name: suggestions $1, entries $2, suggestions not in the table $3, entries not suggested $4," \
             "weights out of the table's order $5"
        failed=1
        return
    fi
    # A key's suggestions as ibus-table selects them (LIKE 'key%'), by weight:
    # the table's entries of that key in its order, for the first key.
    key=$(head -c 3 "$phrases")
    got=$(sqlite3 -separator '	' "$work/T.db" "SELECT phrase, freq FROM suggestion WHERE phrase LIKE '$key%' ORDER BY freq DESC")
    want=$(grep "^$key" "$phrases")
    if [ "$got" != "$want" ]; then
        echo "$name: the suggestions of $key are not the table's entries in order"
        failed=1
        return
    fi
    echo "$name: $1 suggestions under $6 keys, each key's entries in the table's order"
}

if [ $# -gt 0 ]; then
    for phrases in "$@"; do check "$phrases" "$phrases"; done
else
    printf '電腦\t3\n天\t9\n電話\t5\n天氣\t1\n電視台\t4\n電腦\t2\n天空 2\n' >"$work/sample.txt"
    "$qltab" import "$work/sample.txt" --type=1 --code-set=0 -o "$work/sample.tab" 2>/dev/null
    "$qltab" export --format=phrases "$work/sample.tab" -o "$work/sample.phrases"
    check "a sample table" "$work/sample.phrases"
    "$qltab" import "$work/sample.txt" --type=0 --code-set=0 -o "$work/chars.tab" 2>/dev/null
    "$qltab" export --format=phrases "$work/chars.tab" -o "$work/chars.phrases"
    check "a sample characters table" "$work/chars.phrases"
    list=/usr/share/ibus-table/data/phrase.txt.bz2
    if [ -f "$list" ]; then
        status=0
        "$qltab" import "$list" --type=1 --code-set=13 --fit -o "$work/fitted.tab" 2>/dev/null || status=$?
        [ "$status" -eq 2 ] || { echo "the fitted import of $list ended with $status"; failed=1; }
        "$qltab" export --format=phrases "$work/fitted.tab" -o "$work/fitted.phrases"
        check "a fitted table of $list" "$work/fitted.phrases"
    else
        echo "no $list: the fitted table's check skipped"
    fi
fi
exit $failed
