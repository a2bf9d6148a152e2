# SPDX-License-Identifier: Apache-2.0
# bash completion for qltab (installed as bash-completion/completions/qltab).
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
        COMPREPLY=($(compgen -W "export build merge check info diff lookup --help --version" -- "$cur"))
        return
    fi
    case $prev in
        --encoding)
            COMPREPLY=($(compgen -W "utf-8 big5 gb2312 euc-kr" -- "$cur"))
            return ;;
        -o|--output)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        local options="--output= --encoding= --force --strict --help"
        case ${COMP_WORDS[1]} in
            export) options="$options --legacy" ;;
            info) options="--json --help" ;;
            diff) options="--round-trip --encoding= --help" ;;
            lookup) options="--help" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace
        return
    fi
    case ${COMP_WORDS[1]} in
        export|info) COMPREPLY=($(compgen -f -X '!*.@(tab|TAB)' -- "$cur") $(compgen -d -- "$cur")) ;;
        lookup)
            # the table, then a character (nothing to complete)
            [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -f -X '!*.@(tab|TAB)' -- "$cur") $(compgen -d -- "$cur")) ;;
        *) COMPREPLY=($(compgen -f -- "$cur")) ;;
    esac
}
complete -F _qltab qltab
