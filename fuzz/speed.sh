#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Executions per second of libFuzzer targets on fixed inputs: each target's
# binary runs every input of a set RUNS times in one process (libFuzzer's
# -runs=N over individual files, which reads each file anew for every run
# and prints the milliseconds each file took), ROUNDS times; the median of
# the rounds is printed. Start-up is not counted. Sets: the generated
# inputs at the store's limits and the corpus in fuzz/corpus/<target>.
#
#   fuzz/speed.sh [TARGET...]      default: import merge
#
# Environment: QL_FUZZ_BUILD   the clang build with -DQL_FUZZ=ON (default build-fuzz, built)
#              QL_SPEED_ROUNDS rounds (default 5)
#              QL_SPEED_RUNS   runs of each corpus input per round (default 100)
#              QL_SPEED_LIMIT_RUNS  runs of each limit input per round (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(import merge)
build=${QL_FUZZ_BUILD:-build-fuzz}
rounds=${QL_SPEED_ROUNDS:-5}
runs=${QL_SPEED_RUNS:-100}
limit_runs=${QL_SPEED_LIMIT_RUNS:-3}

cmake --build "$build" -j"$(nproc)" --target fuzz_replay $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
"$build/bin/fuzz_replay" --write-limit-seeds "$seeds"

# rate TARGET RUNS FILE...: executions per second of one round.
rate() {
    local t=$1 n=$2
    shift 2
    "$build/bin/fuzz_$t" -runs="$n" "$@" >/dev/null 2>"$seeds/log" || {
        cat "$seeds/log" >&2
        exit 1
    }
    grep -Eo '^Executed .* in [0-9]+ ms' "$seeds/log" | awk -v n="$n" -v k=$# \
        '{ms += $(NF - 1)} END {printf "%.1f\n", n * k * 1000 / (ms > 0 ? ms : 1)}'
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

for t in "${targets[@]}"; do
    for set in limits corpus; do
        if [ $set = limits ]; then
            files=("$seeds/$t"/*)
            n=$limit_runs
        else
            files=()
            for f in "$root/fuzz/corpus/$t"/*; do [ "$(basename "$f")" = README ] || files+=("$f"); done
            n=$runs
        fi
        all=()
        for ((r = 0; r < rounds; ++r)); do all+=("$(rate "$t" "$n" "${files[@]}")"); done
        printf '%-7s %-7s %3d inputs x %3d runs  median %8s exec/s  (rounds: %s)\n' "$t" "$set" "${#files[@]}" "$n" \
            "$(printf '%s\n' "${all[@]}" | median)" "${all[*]}"
    done
done
