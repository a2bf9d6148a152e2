#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a test command in the tests' base environment, as the GoogleTest
# binaries set it for themselves (environment.h): a scratch HOME and XDG
# directories, removed afterwards, PATH=/usr/local/bin:/usr/bin:/bin,
# TERM=xterm, LANG=C.UTF-8, TZ=UTC, TMPDIR, umask 022, and of the caller's
# environment only the sanitizers' settings.
#
#     tests/support/base_env.sh COMMAND [ARG...]
set -u
tmp=${TMPDIR:-/tmp}
case $tmp in /*) [ -d "$tmp" ] || tmp=/tmp ;; *) tmp=/tmp ;; esac
scratch=$(mktemp -d "$tmp/qltest-env-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
home=$scratch/home
mkdir -m 0700 "$home" "$scratch/run" "$home/.config" "$home/.local" "$home/.local/share" \
    "$home/.local/state" "$home/.cache" || exit 1
set --  HOME="$home" XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" \
    PATH=/usr/local/bin:/usr/bin:/bin TERM=xterm LANG=C.UTF-8 TZ=UTC TMPDIR="$tmp" "$@"
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS MSAN_OPTIONS TSAN_OPTIONS LLVM_PROFILE_FILE; do
    eval "value=\${$name-}"
    eval "isset=\${$name+set}"
    [ "$isset" = set ] && set -- "$name=$value" "$@"
done
umask 022
env -i "$@"
