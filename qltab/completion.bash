# SPDX-License-Identifier: Apache-2.0
# bash completion for qltab (installed as bash-completion/completions/qltab).
# File names are completed as file names (compopt -o filenames: quoted where
# they hold blanks, directories with a slash), one name a word.
_qltab_files()
{
    # $1: a pattern of the files to offer (directories always), or nothing for every file;
    # a plain glob, so that it holds whether or not the user has extglob on
    compopt -o filenames 2>/dev/null
    if [ -n "${1-}" ]; then
        mapfile -t COMPREPLY < <(compgen -f -X "!$1" -- "$cur"; compgen -d -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

_qltab()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # --opt=VALUE: bash splits the word at the "=" (COMP_WORDBREAKS)
    if [ "$cur" = "=" ]; then
        cur=
    elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -ge 3 ]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    if [ "$COMP_CWORD" -eq 1 ]; then
        mapfile -t COMPREPLY < <(compgen -W "export build merge check info diff lookup import --help --version" -- "$cur")
        return
    fi
    case $prev in
        --encoding)
            mapfile -t COMPREPLY < <(compgen -W "utf-8 big5 gb2312 euc-kr" -- "$cur")
            return ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W "text phrases" -- "$cur")
            return ;;
        --type)
            mapfile -t COMPREPLY < <(compgen -W "0 1" -- "$cur")
            return ;;
        --code-set)
            mapfile -t COMPREPLY < <(compgen -W "0 11 13" -- "$cur")
            return ;;
        --per-key)
            return ;;
        -o|--output|--report)
            _qltab_files
            return ;;
    esac
    if [[ $cur == -* ]]; then
        # the options each command takes
        local options="--help"
        case ${COMP_WORDS[1]} in
            export) options="--output= --format= --encoding= --legacy --force --strict --help" ;;
            import) options="--type= --code-set= --output= --fit --per-key= --report= --force --encoding= --help" ;;
            build) options="--output= --encoding= --force --strict --help" ;;
            merge|check) options="--encoding= --strict --help" ;;
            info) options="--json --help" ;;
            diff) options="--round-trip --encoding= --help" ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    case ${COMP_WORDS[1]} in
        export|info) _qltab_files '*.[tT][aA][bB]' ;;
        lookup)
            # the table, then a character or an array table's key (four hex digits): nothing to complete
            [ "$COMP_CWORD" -eq 2 ] && _qltab_files '*.[tT][aA][bB]' ;;
        *) _qltab_files ;;
    esac
}
complete -F _qltab qltab
