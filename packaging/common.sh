# SPDX-License-Identifier: Apache-2.0
# Shared by check_install.sh and check_deb.sh (sourced; POSIX sh).
# Expects: src (the source root), tmp (a scratch directory removed on exit).

fail() {
    echo "$name: FAILED: $*" >&2
    exit 1
}

# expected_files BINDIR MAN1DIR DOCDIR LOCALEDIR: every file the install
# must give, relative to its root.
expected_files() {
    for program in lexvan ctlkey qlemu qltab; do
        echo "$1/$program"
        echo "$2/$program.1.gz"
    done
    echo "$3/README.md.gz"
    echo "$3/changelog.gz"
    echo "$3/copyright"
    for sample in "$src"/samples/*; do
        echo "$3/samples/${sample##*/}"
    done
    for catalogue in "$src"/po/*.po; do
        lang=${catalogue##*/}
        echo "$4/${lang%.po}/LC_MESSAGES/qltab.mo"
    done
    echo "${2%/man/man1}/bash-completion/completions/qltab"
    # The Python module (QL_PYTHON_MODULE: its path under the root) and the
    # documents of its package.
    if [ -n "${QL_PYTHON_MODULE:-}" ]; then
        echo "$QL_PYTHON_MODULE"
        echo "${3%/quilan-tools}/python3-quilan-tables/changelog.gz"
        echo "${3%/quilan-tools}/python3-quilan-tables/copyright"
    fi
}

# check_tree ROOT BINDIR MAN1DIR DOCDIR LOCALEDIR: ROOT holds exactly the
# expected files, the programs executable, the pages the sources
# gzip-compressed, the documents (README and changelog gzip-compressed) and
# samples as in the source tree, the
# message catalogues.
check_tree() {
    root=$1
    expected_files "$2" "$3" "$4" "$5" | sort > "$tmp/expected"
    (cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) > "$tmp/actual"
    if ! diff -u "$tmp/expected" "$tmp/actual" > "$tmp/files.diff"; then
        cat "$tmp/files.diff" >&2
        fail "the files under $root are not the expected ones (- expected, + found)"
    fi
    for program in lexvan ctlkey qlemu qltab; do
        [ -x "$root/$2/$program" ] || fail "$2/$program is not executable"
        page="$root/$3/$program.1.gz"
        gzip -t "$page" 2>/dev/null || fail "$3/$program.1.gz is not a gzip file"
        gzip -dc "$page" | cmp -s - "$src/man/$program.1" || fail "$3/$program.1.gz differs from man/$program.1 (build again?)"
    done
    for doc in README.md:README.md changelog:packaging/changelog; do
        gzip -t "$root/$4/${doc%%:*}.gz" 2>/dev/null || fail "$4/${doc%%:*}.gz is not a gzip file"
        gzip -dc "$root/$4/${doc%%:*}.gz" | cmp -s - "$src/${doc#*:}" ||
            fail "$4/${doc%%:*}.gz differs from ${doc#*:} (build again?)"
    done
    cmp -s "$root/$4/copyright" "$src/packaging/copyright" || fail "$4/copyright differs from packaging/copyright"
    for sample in "$src"/samples/*; do
        cmp -s "$root/$4/samples/${sample##*/}" "$sample" || fail "$4/samples/${sample##*/} differs from samples/${sample##*/}"
    done
    for catalogue in "$root/$5"/*/LC_MESSAGES/qltab.mo; do
        [ -s "$catalogue" ] || fail "$catalogue is empty"
    done
}

# check_programs BINDIR SAMPLEDIR: the programs found in BINDIR work on a
# resident of their own: the sample table exports to the sample text byte for
# byte, and the sample phrase text builds the sample phrase table.
check_programs() {
    bin=$1
    samples=$2
    work="$tmp/work"
    mkdir -p "$work"
    # Never the user's resident: a fresh one in the scratch directory.
    QL_RESIDENT="$tmp/resident"
    QL_DISPLAY=raw
    export QL_RESIDENT QL_DISPLAY
    "$bin/qlemu" status > "$work/status.txt" || fail "qlemu status ended with status $?"
    grep -q '^resident: *loaded' "$work/status.txt" || fail "qlemu status does not show a loaded resident"
    "$bin/lexvan" "$samples/assoc_chars.tab" "$work/chars.txt" > "$work/export.log" ||
        fail "lexvan export ended with status $?"
    cmp "$work/chars.txt" "$src/samples/assoc_chars.txt" ||
        fail "the exported text differs from samples/assoc_chars.txt"
    "$bin/lexvan" "$samples/assoc_phrases.txt" "$work/phrases.tab" > "$work/import.log" ||
        fail "lexvan new table ended with status $?"
    cmp "$work/phrases.tab" "$src/samples/assoc_phrases.tab" ||
        fail "the new table differs from samples/assoc_phrases.tab"
}
