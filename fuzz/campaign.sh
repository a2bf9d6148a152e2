#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# A fuzz campaign: every libFuzzer target (or the ones named) for SECONDS
# each, all at once, starting from the corpus in fuzz/corpus/<target>/.
# Each target runs on inputs up to QL_FUZZ_MAX_LEN bytes; the converter's
# targets (export, import, merge) also get a second process that starts
# from the generated inputs at the store's limits (up to 180 KB; each run of
# one takes up to a second) and makes inputs of any length. New inputs are
# kept in the work directory, never in the repository; a finding (crash,
# sanitizer report, failed check, hang, leak) is saved there as crash-*,
# timeout-*, leak-* or oom-* and makes the script end with status 1. At the
# end one line per target: seconds, executions, new corpus inputs, findings.
#
#   fuzz/campaign.sh SECONDS [TARGET...]     targets: export import merge control keyboard repeats
#                                              qltab_text qltab_export qltab_diff phrase_list table
#
# Environment: QL_FUZZ_BUILD    the clang build with -DQL_FUZZ=ON (default build-fuzz;
#                               configured and built when missing)
#              QL_FUZZ_WORK     work directory (default $QL_FUZZ_BUILD/campaign)
#              QL_FUZZ_FORK     libFuzzer worker processes per target (default 1)
#              QL_FUZZ_JOBS     build parallelism (default nproc)
#              QL_FUZZ_MAX_LEN  largest input of the first process (default 16384)
#              QL_FUZZ_LARGE    0: no second process for the inputs at the limits
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: fuzz/campaign.sh SECONDS [TARGET...]" >&2
    exit 2
fi
seconds=$1
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(export import merge control keyboard repeats qltab_text qltab_export qltab_diff phrase_list table)

build=${QL_FUZZ_BUILD:-build-fuzz}
work=${QL_FUZZ_WORK:-$build/campaign}
fork=${QL_FUZZ_FORK:-1}
max_len=${QL_FUZZ_MAX_LEN:-16384}
large=${QL_FUZZ_LARGE:-1}
jobs=${QL_FUZZ_JOBS:-$(nproc)}

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build" -DQL_FUZZ=ON -DQL_BUILD_TESTS=ON -DQL_BUILD_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$jobs" --target fuzz_replay $(printf 'fuzz_%s ' "${targets[@]}")
build=$(cd "$build" && pwd)

mkdir -p "$work"
work=$(cd "$work" && pwd)
"$build/bin/fuzz_replay" --write-limit-seeds "$work/limit-seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# launch TARGET NAME OPTION... : one libFuzzer process, its corpus in
# $work/TARGET/NAME, its log in $work/TARGET/NAME.log.
pids=()
launch() {
    local t=$1 name=$2
    shift 2
    mkdir -p "$work/$t/$name" "$work/$t/findings"
    (
        cd "$work/$t"
        "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
            -artifact_prefix="$work/$t/findings/" "$@" > "$work/$t/$name.log" 2>&1
    ) &
    pids+=($!)
}

fork_opt=()
[ "$fork" -gt 1 ] && fork_opt=(-fork="$fork")
for t in "${targets[@]}"; do
    launch "$t" corpus -max_len="$max_len" "${fork_opt[@]}" "$work/$t/corpus" "$root/fuzz/corpus/$t"
    if [ "$large" != 0 ] && [ -d "$work/limit-seeds/$t" ]; then
        launch "$t" corpus-large "$work/$t/corpus-large" "$work/limit-seeds/$t" "$root/fuzz/corpus/$t"
    fi
done

status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
for t in "${targets[@]}"; do
    execs=0
    for log in "$work/$t"/corpus*.log; do
        # Plain runs end with their final stats; fork mode with its last status line.
        n=$({ grep -Eo 'stat::number_of_executed_units: [0-9]+' "$log" || true; } | awk '{s += $2} END {print s + 0}')
        [ "$n" != 0 ] || n=$({ grep -Eo '^#[0-9]+' "$log" || true; } | tail -1 | tr -d '#')
        execs=$((execs + ${n:-0}))
    done
    # slow-unit-* files are libFuzzer's notes of slow inputs, not findings.
    findings=$(find "$work/$t/findings" -type f ! -name 'slow-unit-*' | wc -l)
    [ "$findings" -eq 0 ] || status=1
    printf '%-9s %7s s  %12s executions  %6s corpus  %d findings\n' "$t" "$seconds" "$execs" \
        "$(find "$work/$t" -path "$work/$t/corpus*/*" -type f | wc -l)" "$findings"
done
if [ $status -ne 0 ]; then
    echo "findings (and logs) are in $work/<target>/" >&2
    for t in "${targets[@]}"; do
        grep -hE 'ERROR|fuzz check failed|SUMMARY|Test unit written' "$work/$t"/corpus*.log | head -5 >&2 || true
    done
fi
exit $status
