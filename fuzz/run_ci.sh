#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# CI: a bounded fuzz run that fails on any finding. Every target runs for
# QL_FUZZ_SECONDS (default 60) seconds, all at once, from the corpus in
# fuzz/corpus/, on inputs up to 8 KB; new inputs go to a scratch directory,
# never into the repository. Needs clang with its libFuzzer and sanitizer
# runtimes; when they are missing they are installed with apt-get
# (clang-14, libclang-rt-14-dev, llvm-14 for symbolized stacks). The clang
# build is build-fuzz-ci (QL_FUZZ_BUILD), configured when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

have_fuzzer_runtime() {
    local cxx=$1
    command -v "$cxx" >/dev/null 2>&1 || return 1
    local rt
    rt="$("$cxx" -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"
    [ -f "$rt" ]
}

cxx=""
for candidate in clang++-14 clang++; do
    if have_fuzzer_runtime "$candidate"; then cxx=$candidate; break; fi
done
symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || true)
[ -n "$symbolizer" ] || [ ! -x /usr/lib/llvm-14/bin/llvm-symbolizer ] || symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
if [ -z "$cxx" ] || [ -z "$symbolizer" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends clang-14 libclang-rt-14-dev llvm-14
    cxx=clang++-14
    have_fuzzer_runtime "$cxx" || { echo "run_ci.sh: no libFuzzer runtime for $cxx" >&2; exit 1; }
fi
cc=${cxx/clang++/clang}
[ -n "$symbolizer" ] || symbolizer=$(command -v llvm-symbolizer || command -v llvm-symbolizer-14 || echo /usr/lib/llvm-14/bin/llvm-symbolizer)
export ASAN_SYMBOLIZER_PATH=$symbolizer

build=${QL_FUZZ_BUILD:-build-fuzz-ci}
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=$cc CXX=$cxx cmake -S . -B "$build" -DQL_FUZZ=ON -DQL_BUILD_TESTS=ON -DQL_BUILD_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
work=$(mktemp -d)
echo "== fuzzing ${QL_FUZZ_SECONDS:-60} s per target (work directory $work)"
# Small inputs only: the inputs at the store's limits are replayed by ctest.
# The work directory is kept when something was found.
QL_FUZZ_BUILD=$build QL_FUZZ_WORK=$work QL_FUZZ_MAX_LEN=${QL_FUZZ_MAX_LEN:-8192} QL_FUZZ_LARGE=0 \
    fuzz/campaign.sh "${QL_FUZZ_SECONDS:-60}"
rm -rf "$work"
