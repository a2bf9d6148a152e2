#!/bin/bash
# A fuzz campaign: every libFuzzer target (or the ones named) for SECONDS
# each, all at once, starting from the corpus in fuzz/corpus/<target>/ and
# the generated inputs at the store's limits. New inputs are kept in the
# work directory, never in the repository; a finding (crash, sanitizer
# report, failed check, hang, leak) is saved there as crash-*, timeout-*,
# leak-* or oom-* and makes the script end with status 1.
#
#   fuzz/campaign.sh SECONDS [TARGET...]     targets: export import merge control keyboard
#
# Environment: QL_FUZZ_BUILD  the clang build with -DQL_FUZZ=ON (default build-fuzz;
#                             configured and built when missing)
#              QL_FUZZ_WORK   work directory (default $QL_FUZZ_BUILD/campaign)
#              QL_FUZZ_FORK   libFuzzer worker processes per target (default 1)
#              QL_FUZZ_JOBS   build parallelism (default nproc)
#              QL_FUZZ_MAX_LEN  largest input libFuzzer makes (default: the
#                             largest seed); when set, the generated seeds at
#                             the store's limits (up to 180 KB, each run of
#                             them takes up to a second) are left out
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
[ ${#targets[@]} -gt 0 ] || targets=(export import merge control keyboard)

build=${QL_FUZZ_BUILD:-build-fuzz}
work=${QL_FUZZ_WORK:-$build/campaign}
fork=${QL_FUZZ_FORK:-1}
max_len=${QL_FUZZ_MAX_LEN:-}
jobs=${QL_FUZZ_JOBS:-$(nproc)}

if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build" -DQL_FUZZ=ON -DQL_BUILD_TESTS=OFF -DQL_BUILD_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$jobs" --target fuzz_replay $(printf 'fuzz_%s ' "${targets[@]}")
build=$(cd "$build" && pwd)

mkdir -p "$work"
work=$(cd "$work" && pwd)
"$build/bin/fuzz_replay" --write-limit-seeds "$work/limit-seeds"

# Scratch files of the targets on a memory file system when there is one
# (every run syncs its target file).
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
for t in "${targets[@]}"; do
    mkdir -p "$work/$t/corpus" "$work/$t/findings"
    seeds=("$root/fuzz/corpus/$t")
    options=()
    if [ -n "$max_len" ]; then
        options+=(-max_len="$max_len")
    elif [ -d "$work/limit-seeds/$t" ]; then
        seeds+=("$work/limit-seeds/$t")
    fi
    [ "$fork" -gt 1 ] && options+=(-fork="$fork")
    (
        cd "$work/$t"
        "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
            "${options[@]}" -artifact_prefix="$work/$t/findings/" \
            "$work/$t/corpus" "${seeds[@]}" > "$work/$t/fuzz.log" 2>&1
    ) &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if ! wait "${pids[$i]}"; then status=1; fi
    execs=$(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$work/$t/fuzz.log" | awk '{s += $2} END {print s + 0}')
    if [ "$execs" = 0 ]; then
        execs=$(grep -Eo '^#[0-9]+' "$work/$t/fuzz.log" | tail -1 | tr -d '#')
    fi
    findings=$(find "$work/$t/findings" -type f | wc -l)
    [ "$findings" -eq 0 ] || status=1
    printf '%-9s %8s s  %12s executions  %5s corpus  %d findings\n' "$t" "$seconds" "${execs:-0}" \
        "$(find "$work/$t/corpus" -type f | wc -l)" "$findings"
done
if [ $status -ne 0 ]; then
    echo "findings (and logs) are in $work/<target>/" >&2
    for t in "${targets[@]}"; do
        grep -E 'ERROR|fuzz check failed|SUMMARY|deadly signal|Test unit written' "$work/$t/fuzz.log" | head -5 >&2 || true
    done
fi
exit $status
