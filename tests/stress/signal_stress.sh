#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Signal stress of lexvan against the resident at its default path.
#
# Usage: tests/stress/signal_stress.sh [RUNS [PARALLEL [BIN_DIR]]]
#   RUNS      lexvan runs in all (default 2000)
#   PARALLEL  runs that overlap at any time (default 8)
#   BIN_DIR   where lexvan and qlemu are (default build/bin beside this tree)
# Environment: STRESS_KEEP=1 keeps the scratch directory; STRESS_SEED seeds
# $RANDOM.
#
# QL_RESIDENT is unset and HOME, XDG_RUNTIME_DIR (mode 0700) and
# XDG_STATE_HOME point into a scratch directory made here, so the resident is
# $XDG_RUNTIME_DIR/quilan/resident and nothing of the caller's is touched.
# Runs mix exports (into a text of their own, into a text with a POSIX ACL,
# which is written in place, into /dev/stdout appended to a log, into a FIFO
# that cat reads), new tables, merges (into a table of their own, into a
# hard-linked table, which is written in place, and into one table that
# every worker shares), each sent SIGINT, SIGTERM, SIGKILL or nothing after
# a random delay. Checked: no run aborts (SIGABRT, SIGSEGV, SIGBUS, SIGILL,
# SIGFPE) or writes to standard error; every target is the old file or the
# complete new one (precomputed), an ACL kept, the log's earlier line kept
# and the text after it whole or absent, the FIFO's reader given the whole
# text or none of it, the FIFO still a FIFO (a text written through to the
# log or the FIFO and cut by a signal is counted apart: what a descriptor
# was given stays given); no temporary file is left after a normal
# end or a handled signal (what SIGKILL leaves is counted apart); the
# code-set settings end as before the first run. Exit status 0 when every
# check holds. Not a CTest test: it takes minutes.
set -u

RUNS=${1:-2000}
PARALLEL=${2:-8}
HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${3:-$HERE/../../build/bin}
BIN=$(cd "$BIN" && pwd) || exit 2
LEXVAN=$BIN/lexvan
QLEMU=$BIN/qlemu
[ -x "$LEXVAN" ] && [ -x "$QLEMU" ] || { echo "no lexvan or qlemu in $BIN" >&2; exit 2; }
[ -n "${STRESS_SEED:-}" ] && RANDOM=$STRESS_SEED
# Background jobs of a script start with SIGINT ignored; lexvan must see it.
env --default-signal=INT,TERM true 2>/dev/null || { echo "needs env --default-signal (coreutils 8.31)" >&2; exit 2; }

export LC_ALL=C
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/ql-stress-XXXXXX")
trap '[ "${STRESS_KEEP:-0}" = 1 ] && echo "kept $SCRATCH" || rm -rf "$SCRATCH"' EXIT
unset QL_RESIDENT QL_FAULT QL_FAULT_TRACE QL_SCREEN_DUMP
export HOME=$SCRATCH/home XDG_RUNTIME_DIR=$SCRATCH/run XDG_STATE_HOME=$SCRATCH/state QL_DISPLAY=raw
mkdir -p "$HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
EXPECTED_STATE=$XDG_RUNTIME_DIR/quilan/resident

DATA=$SCRATCH/data
mkdir -p "$DATA"

# --- the resident and the files ---------------------------------------------

"$QLEMU" load --high 13 --low 11 >/dev/null || exit 2
settings() { "$QLEMU" status | awk -F': *' '/^code set high/{h=$2} /^code set low/{l=$2} END{print h "/" l}'; }
state_file=$("$QLEMU" status | awk -F': *' '/^state file/{print $2}')
[ "$state_file" = "$EXPECTED_STATE" ] || { echo "resident at $state_file, not $EXPECTED_STATE" >&2; exit 2; }
SETTINGS_BEFORE=$(settings)

# Big5 texts: keys from A440h on, each with `width` data characters.
big5_text() { # type keys width first_data
    awk -v type="$1" -v keys="$2" -v width="$3" -v first="$4" 'BEGIN {
        printf "/IC0 /TF%d\r\n", type
        for (k = 0; k < keys; k++) {
            printf "%c%c", 164 + int(k / 63), 64 + k % 63
            for (d = 0; d < width; d++) {
                n = first + k + d
                if (type == 1 && d % 3 == 0) printf " "
                printf "%c%c", 176 + int(n / 63) % 16, 64 + n % 63
            }
            printf "\r\n"
        }
        printf "%c", 26
    }'
}
big5_text 0 1500 40 0 >"$DATA/big.txt"    # a new table of about 120 KiB
big5_text 0 800 20 7 >"$DATA/add.txt"     # merged into base.tab

# Expected results, each made by a run alone; its time in ms is LAST_MS.
LAST_MS=1
alone() { # source target
    local t0 t1
    t0=$(date +%s%N)
    "$LEXVAN" "$1" "$2" </dev/null >/dev/null 2>"$DATA/alone.err"
    local st=$?
    t1=$(date +%s%N)
    LAST_MS=$(((t1 - t0) / 1000000 + 1))
    [ "$st" = 0 ] && [ ! -s "$DATA/alone.err" ] || { echo "lexvan $1 $2 failed alone ($st)" >&2; exit 2; }
}
big5_text 0 1200 30 1 >"$DATA/seed.txt"
alone "$DATA/seed.txt" "$DATA/export.tab"   # the table exported
declare -A KIND_MS
alone "$DATA/big.txt" "$DATA/import.new"
KIND_MS[import]=$LAST_MS
alone "$DATA/export.tab" "$DATA/export.new"
KIND_MS[export]=$LAST_MS
# base.tab: a type-0 table the merges go into.
big5_text 0 600 25 11 >"$DATA/base0.txt"
alone "$DATA/base0.txt" "$DATA/base.tab"
cp "$DATA/base.tab" "$DATA/merge.new"
alone "$DATA/add.txt" "$DATA/merge.new"
KIND_MS[merge]=$LAST_MS
KIND_MS[merge-linked]=$LAST_MS
KIND_MS[merge-shared]=$((LAST_MS * 2)) # it may wait for the others' lock
cp "$DATA/merge.new" "$DATA/merge.twice"
alone "$DATA/add.txt" "$DATA/merge.twice"
cmp -s "$DATA/merge.new" "$DATA/merge.twice" || { echo "a second merge of add.txt changes the table" >&2; exit 2; }
printf 'old text\r\n' >"$DATA/export.old"
# The log that /dev/stdout >> log gives: its earlier line, the screen, the text.
printf 'an earlier line\n' >"$DATA/log.old"
cp "$DATA/log.old" "$DATA/log.new"
"$LEXVAN" "$DATA/export.tab" /dev/stdout </dev/null >>"$DATA/log.new" 2>"$DATA/alone.err" && [ ! -s "$DATA/alone.err" ] ||
    { echo "lexvan export.tab /dev/stdout failed alone" >&2; exit 2; }
LOG_OLD_BYTES=$(wc -c <"$DATA/log.old")
SCREEN_BYTES=$(($(wc -c <"$DATA/log.new") - LOG_OLD_BYTES - $(wc -c <"$DATA/export.new") - 1)) # the bell last
KIND_MS[export-stdout]=${KIND_MS[export]}
KIND_MS[export-fifo]=${KIND_MS[export]}
ACL=0
if command -v setfacl >/dev/null && command -v getfacl >/dev/null && cp "$DATA/export.old" "$DATA/acl.probe" &&
    setfacl -m u:65534:rw "$DATA/acl.probe" 2>/dev/null; then
    ACL=1
    KIND_MS[export-acl]=${KIND_MS[export]}
    getfacl -c "$DATA/acl.probe" 2>/dev/null >"$DATA/acl.expected"
else
    echo "no setfacl here, or no ACL on this file system: the ACL runs are left out"
fi
[ "$(settings)" = "$SETTINGS_BEFORE" ] || { echo "settings changed by the runs alone" >&2; exit 2; }
SHARED=$SCRATCH/shared
mkdir -p "$SHARED"
cp "$DATA/base.tab" "$SHARED/t.tab"
echo "runs alone: export ${KIND_MS[export]} ms, import ${KIND_MS[import]} ms, merge ${KIND_MS[merge]} ms"

# --- the workers ----------------------------------------------------------------

KINDS=(export import merge merge-linked merge-shared export-stdout export-fifo)
[ "$ACL" = 1 ] && KINDS+=(export-acl)
SIGNALS=(none INT TERM KILL)

# One worker: its share of the runs, one at a time, in a directory of its own.
# A line per run: kind signal status target temps stderr_bytes
worker() {
    local w=$1 n=$2 i
    local dir=$SCRATCH/w$w io=$SCRATCH/io$w log=$SCRATCH/log$w
    mkdir -p "$dir" "$io"
    : >"$log"
    for ((i = 0; i < n; i++)); do
        local kind=${KINDS[RANDOM % ${#KINDS[@]}]} sig=${SIGNALS[RANDOM % 4]}
        local delay=$((RANDOM % (KIND_MS[$kind] * 3 / 4 + 1))) # within the time of a run alone
        rm -rf "$dir" && mkdir "$dir"
        local src target old new
        case $kind in
        export) src=$DATA/export.tab target=$dir/out.txt old=$DATA/export.old new=$DATA/export.new
                cp "$old" "$target" ;;
        import) src=$DATA/big.txt target=$dir/new.tab old= new=$DATA/import.new ;;
        merge) src=$DATA/add.txt target=$dir/t.tab old=$DATA/base.tab new=$DATA/merge.new
               cp "$old" "$target" ;;
        merge-linked) src=$DATA/add.txt target=$dir/t.tab old=$DATA/base.tab new=$DATA/merge.new
                      cp "$old" "$target" && ln "$target" "$dir/t.link" ;;
        merge-shared) src=$DATA/add.txt target=$SHARED/t.tab old=$DATA/base.tab new=$DATA/merge.new ;;
        export-acl) src=$DATA/export.tab target=$dir/out.txt old=$DATA/export.old new=$DATA/export.new
                    cp "$old" "$target" && setfacl -m u:65534:rw "$target" ;;
        export-stdout) src=$DATA/export.tab target=/dev/stdout old=$DATA/log.old new=$DATA/log.new
                       cp "$old" "$io/out" ;;
        export-fifo) src=$DATA/export.tab target=$dir/fifo old= new=$DATA/export.new
                     mkfifo "$target" && { cat "$target" >"$io/read" & } ;;
        esac
        local reader=${!:-}
        if [ "$kind" = export-stdout ]; then
            (cd "$dir" && exec env --default-signal=INT,TERM "$LEXVAN" "$src" "$target" </dev/null >>"$io/out" 2>"$io/err") &
        else
            (cd "$dir" && exec env --default-signal=INT,TERM "$LEXVAN" "$src" "$target" </dev/null >"$io/out" 2>"$io/err") &
        fi
        local pid=$!
        if [ "$sig" != none ]; then
            sleep "$(printf '0.%03d' "$delay")"
            kill -s "$sig" "$pid" 2>/dev/null
        fi
        wait "$pid"
        local st=$?
        if [ "$kind" = export-fifo ]; then
            # A run ended before it opened the FIFO leaves its reader waiting.
            timeout 2 bash -c 'exec 9>"$1"' _ "$target" 2>/dev/null
            wait "$reader"
        fi
        local state=damaged
        if [ "$kind" = export-stdout ]; then
            # The earlier line, then the screen's bytes as far as they came,
            # then the text whole or not at all.
            local size full
            size=$(wc -c <"$io/out")
            full=$(wc -c <"$new")
            if [ "$size" -ge $((full - 1)) ] && cmp -s -n "$size" "$io/out" "$new"; then
                state=new # the bell may not have come
            elif [ "$size" -le $((LOG_OLD_BYTES + SCREEN_BYTES)) ] && cmp -s -n "$size" "$io/out" "$new"; then
                state=old
            elif cmp -s -n "$size" "$io/out" "$new"; then
                state=cut # SIGKILL cuts a long write short; the earlier line is kept
            fi
        elif [ "$kind" = export-fifo ]; then
            if [ ! -p "$target" ]; then
                state=replaced
            elif [ ! -s "$io/read" ]; then
                state=old
            elif cmp -s "$io/read" "$new"; then
                state=new
            elif cmp -s -n "$(wc -c <"$io/read")" "$io/read" "$new"; then
                state=cut # a pipe keeps what it was given before the signal
            fi
        elif [ -z "$old" ] && [ ! -e "$target" ]; then
            state=old
        elif [ -n "$old" ] && cmp -s "$target" "$old"; then
            state=old
        elif cmp -s "$target" "$new"; then
            state=new
        fi
        if [ "$kind" = merge-linked ] && ! [ "$target" -ef "$dir/t.link" ]; then state=unlinked; fi
        if [ "$kind" = export-acl ] && ! getfacl -c "$target" 2>/dev/null | cmp -s - "$DATA/acl.expected"; then
            state=acl-lost
        fi
        if [ "$state" = damaged ] && { [ "$kind" = merge-linked ] || [ "$kind" = export-acl ]; }; then
            # Cut inside the in-place write: the side copy must hold the old contents.
            local copy
            for copy in "$dir"/."${target##*/}".*.old; do
                cmp -s "$copy" "$old" && state=damaged-kept
            done
        fi
        local temps=0
        [ "$kind" != merge-shared ] && temps=$(find "$dir" -mindepth 1 -maxdepth 1 -name '.*' | wc -l)
        [ "$kind" = export-stdout ] && : >"$io/out" # the log, not the screen's bytes
        local errb
        errb=$(wc -c <"$io/err")
        [ "$errb" -gt 0 ] && { echo "--- w$w run $i ($kind $sig $st):"; head -c 400 "$io/err"; echo; } >>"$SCRATCH/stderr.txt"
        case $st in 0 | 130 | 137 | 143) ;; *)
            { echo "--- w$w run $i ($kind $sig $st), standard output:"; od -c "$io/out" | tail -8; } >>"$SCRATCH/odd.txt" ;;
        esac
        echo "$kind $sig $st $state $temps $errb" >>"$log"
    done
}

START=$(date +%s)
per=$((RUNS / PARALLEL))
extra=$((RUNS % PARALLEL))
for ((w = 0; w < PARALLEL; w++)); do
    n=$per
    [ "$w" -lt "$extra" ] && n=$((n + 1))
    worker "$w" "$n" 2>>"$SCRATCH/workers.err" &
done
wait
ELAPSED=$(($(date +%s) - START))

# --- the figures -----------------------------------------------------------------

cat "$SCRATCH"/log* >"$SCRATCH/all.txt"
SETTINGS_AFTER=$(settings)
RUN_STATE=$(od -An -tu1 -j $((0x804)) -N1 "$EXPECTED_STATE" | tr -d ' ')
SHARED_FINAL=damaged
cmp -s "$SHARED/t.tab" "$DATA/base.tab" && SHARED_FINAL=old
cmp -s "$SHARED/t.tab" "$DATA/merge.new" && SHARED_FINAL=new
SHARED_TEMPS=$(find "$SHARED" -mindepth 1 -maxdepth 1 -name '.*' | wc -l)
OTHER_FILES=$(find "$HOME" "$XDG_STATE_HOME" -mindepth 1 | wc -l)

awk -v settings_before="$SETTINGS_BEFORE" -v settings_after="$SETTINGS_AFTER" -v run_state="$RUN_STATE" \
    -v shared_final="$SHARED_FINAL" -v shared_temps="$SHARED_TEMPS" -v elapsed="$ELAPSED" \
    -v parallel="$PARALLEL" -v other_files="$OTHER_FILES" -v state_file="$EXPECTED_STATE" '
{
    kind = $1; sig = $2; st = $3; target = $4; temps = $5; errb = $6
    runs++; by_kind[kind]++; sent[sig]++
    ended = st == 0 ? "normal" : st == 130 ? "SIGINT" : st == 143 ? "SIGTERM" : st == 137 ? "SIGKILL" : "status " st
    ends[ended]++
    if (st == 132 || st == 134 || st == 135 || st == 136 || st == 139) aborts++
    else if (ended ~ /^status/) odd++
    if (errb > 0) stderr_runs++
    if (target == "new") new_targets++
    else if (target == "old") old_targets++
    else if (ended == "SIGKILL" && target == "damaged-kept") killed_in_place_damaged++
    else if (ended != "normal" && target == "cut") through_cut++
    else damaged++
    if (ended == "SIGKILL") { killed_temps += temps; if (kind == "merge-shared") shared_killed++ }
    else handled_temps += temps
}
END {
    printf "runs: %d (%d overlapping), %d s, state file %s\n", runs, parallel, elapsed, state_file
    printf "kinds:"; for (k in by_kind) printf " %s %d", k, by_kind[k]; printf "\n"
    printf "signals sent:"; for (s in sent) printf " %s %d", s, sent[s]; printf "\n"
    printf "ends:"; for (e in ends) printf " %s %d", e, ends[e]; printf "\n"
    printf "aborts (SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE): %d\n", aborts
    printf "other exit statuses: %d\n", odd
    printf "runs writing to standard error: %d\n", stderr_runs
    printf "targets: %d old, %d new, %d damaged", old_targets, new_targets, damaged
    printf " (+%d cut by SIGKILL inside an in-place write, the old contents in the side copy;", killed_in_place_damaged
    printf " +%d texts written through to a FIFO or a log cut by a signal, their start given)\n", through_cut
    printf "shared table at the end: %s\n", shared_final
    printf "code-set settings: before %s, after %s; run record state %s\n", settings_before, settings_after, run_state
    printf "temporary files left: %d after normal ends and handled signals, %d after SIGKILL", handled_temps, killed_temps
    printf " (+%d in the shared directory, %d shared runs killed)\n", shared_temps, shared_killed
    printf "files made under HOME or XDG_STATE_HOME: %d\n", other_files
    bad = aborts + odd + stderr_runs + damaged + handled_temps + (settings_before != settings_after) + (run_state != 0) + \
          (shared_final == "damaged") + (shared_temps > shared_killed) + (other_files > 0)
    printf "%s\n", bad == 0 ? "PASS" : "FAIL"
    exit bad == 0 ? 0 : 1
}' "$SCRATCH/all.txt"
status=$?
[ -s "$SCRATCH/stderr.txt" ] && { echo "standard error of some runs:"; head -40 "$SCRATCH/stderr.txt"; }
[ -s "$SCRATCH/odd.txt" ] && { echo "runs with another exit status:"; head -60 "$SCRATCH/odd.txt"; }
exit $status
