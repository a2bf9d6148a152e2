#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The long random run of the line rules: lexvan and qltab on thousands of
# generated legacy texts (the generator of the CTest
# LineRules.LexvanAndQltabKeepTheSameLinesOfGeneratedTexts), comparing table
# bytes, statuses and the lines each leaves out.
#
#     bench/line_rules_diff.sh [BUILD] [TEXTS] [SEED]     (build, 5000, 1)
#
# Prints the test's summary line (texts, tables byte for byte, lines left
# out by both, long lines, how often each kind of line came) and the time;
# ends with the test's status.
set -eu
build=${1:-build}
texts=${2:-5000}
seed=${3:-1}
start=$(date +%s)
status=0
QL_DIFF_TEXTS=$texts QL_DIFF_SEED=$seed LC_ALL=C.UTF-8 \
    "$build/bin/e2e_tests" --gtest_filter='LineRules.*' --gtest_brief=1 || status=$?
echo "line_rules_diff: $texts texts, seed $seed, $(( $(date +%s) - start )) s, status $status"
exit $status
