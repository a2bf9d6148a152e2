#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs each GoogleTest binary of a build once on its own, directly (not
# through ctest), its tests in a random order, from a scratch directory;
# prints its counts and every skipped test with its reason. Fails when a
# test fails (the seed printed repeats the order: --gtest_random_seed).
#
#     tests/each_binary.sh [BUILD_DIR]
set -u
build=$(cd "${1:-build}" && pwd) || exit 2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qltest-each-XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
failed=""
for bin in "$build"/bin/*_tests; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    log="$scratch/$name.log"
    (cd "$scratch" && "$bin" --gtest_shuffle > "$log" 2>&1)
    status=$?
    seed=$(grep -o 'seed of [0-9]*' "$log" | head -n 1 | sed 's/seed of //')
    passed=$(sed -n -E 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log")
    skipped=$(sed -n -E 's/^\[  SKIPPED \] ([0-9]+) tests?,.*/\1/p' "$log")
    if [ "$status" -eq 0 ]; then
        echo "$name: ${passed:-0} passed, ${skipped:-0} skipped (seed $seed)"
    else
        echo "$name: FAILED, status $status (seed $seed)"
        grep -E '^\[  FAILED  \] [A-Za-z]' "$log"
        failed="$failed $name"
    fi
    # The reason of each skip: the line after "FILE:LINE: Skipped".
    awk '
        /^\[ RUN      \] / { test = $4 }
        /: Skipped$/ { getline reason; print "  skipped: " test ": " reason }
    ' "$log"
done
if [ -n "$failed" ]; then
    echo "each_binary: failed:$failed"
    exit 1
fi
