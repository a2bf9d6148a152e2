#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# README's git advice: with "*.tab -text -merge diff=qltab" in .gitattributes
# and diff.qltab.textconv set to "qltab export", git diff of a commit that
# changed a table shows the lines of its text. Skipped (77) without git.
#
#     tests/qltab/git_diff_check.sh QLTAB
set -u
qltab=$1
if ! command -v git >/dev/null 2>&1; then
    echo "git_diff_check: git is not installed; skipped"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.invalid \
    GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.invalid LC_ALL=C
cd "$scratch" && git init -q repo && cd repo || exit 1
git config diff.qltab.textconv "$qltab export"
printf '*.tab -text -merge diff=qltab\n*.txt -text\ntext/*.txt text eol=lf\n' > .gitattributes
mkdir text tables
printf '/UTF8 /CS0 /TF0\n一 乙丁\n' > text/t.txt
"$qltab" build text/t.txt -o tables/t.tab || exit 1
git add . && git commit -qm one || exit 1
printf '/UTF8 /CS0 /TF0\n一 乙丁七\n' > text/t.txt
"$qltab" build --force text/t.txt -o tables/t.tab || exit 1
git commit -qam two || exit 1
got=$(git diff HEAD~1 HEAD -- tables/t.tab | grep '^[-+][^-+]')
want=$(printf -- '-一 乙丁\n+一 乙丁七')
if [ "$got" != "$want" ]; then
    echo "git_diff_check: git diff of the table gave:"
    git diff HEAD~1 HEAD -- tables/t.tab
    exit 1
fi
# The text keeps LF; a legacy text is left as it is (no eol conversion).
if [ "$(git check-attr text eol -- text/t.txt legacy.txt | tr '\n' ' ')" != \
     "text/t.txt: text: set text/t.txt: eol: lf legacy.txt: text: unset legacy.txt: eol: unspecified " ]; then
    echo "git_diff_check: attributes: $(git check-attr text eol -- text/t.txt legacy.txt)"
    exit 1
fi
echo "git_diff_check: git diff shows the table as its text"
