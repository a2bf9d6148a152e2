#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs each GoogleTest binary of a build once on its own, directly (not
# through ctest), its tests in a random order, from a scratch directory;
# then lists every skipped test with its reason. Fails when one fails.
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
    if (cd "$scratch" && "$bin" --gtest_shuffle > "$log" 2>&1); then
        echo "$name: $(grep -E '^\[  PASSED  \]' "$log" | sed 's/^\[  PASSED  \] //')" \
             "$(grep -E '^\[  SKIPPED \] [0-9]+ test' "$log" | sed 's/^\[  SKIPPED \] /, skipped: /')" \
             "($(grep -o 'seed of [0-9]*' "$log" | head -n 1 | sed 's/of //'))"
    else
        echo "$name: FAILED ($(grep -o 'seed of [0-9]*' "$log" | head -n 1 | sed 's/of //'))"
        grep -E '^\[  FAILED  \]' "$log"
        failed="$failed $name"
    fi
    # The reason of each skip: the line after "FILE:LINE: Skipped".
    awk -v bin="$name" '
        /^\[ RUN      \] / { test = $4 }
        /: Skipped$/ { getline reason; print "  skipped: " test ": " reason }
    ' "$log"
done
if [ -n "$failed" ]; then
    echo "each_binary: failed:$failed"
    exit 1
fi
