# bash completion for kestrova(1), for bash-completion 2.
#
# Nothing here lists the command's options: they come from its --help, read
# at completion time, so that a new option completes without an edit here
# (a help line is "  -t, --threads N   ...": the spellings, then the value's
# name in capitals for an option that takes one), and so do its
# subcommands, from the help's usage lines ("kestrova tune ..."). The values
# an option takes are the command's too, where it lists them (--codec help,
# --pix-fmt help, --field-order help), and file names are filtered by what
# each option and INPUT and OUTPUT take.

# The containers kestrova reads and writes most, and YUV4MPEG2.
_kestrova_media='y4m|mkv|webm|mp4|m4v|mov|ts|m2ts|mts|m2t|avi|nut|mpg|mpeg|vob|dv|dif|mxf|flv|ogv|3gp|asf|wmv'

_kestrova()
{
    local cur prev words cword split
    _init_completion -s || return

    # The options and the value each takes, and the subcommands, from the
    # help of the command being completed.
    local command=${words[0]} line option
    local -a options=() subcommands=()
    local -A takes=()
    local help_line='^  (-[[:alnum:]])?(, )?(--[[:alnum:]-]+)?( ([A-Z][A-Z0-9:=]*(\.[a-z]+)?))?( |$)'
    local usage_line='^(Usage: | +)kestrova ([a-z][a-z-]*)( |$)'
    while IFS= read -r line; do
        if [[ $line =~ $usage_line ]]; then
            subcommands+=("${BASH_REMATCH[2]}")
            continue
        fi
        [[ $line =~ $help_line ]] || continue
        for option in "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]}"; do
            [[ -n $option ]] || continue
            options+=("$option")
            [[ -n ${BASH_REMATCH[5]} ]] && takes[$option]=${BASH_REMATCH[5]}
        done
    done < <("$command" --help 2> /dev/null)

    if [[ -n ${takes[$prev]-} ]]; then
        local names
        case $prev in
            --preview) _filedir png ;;
            --stats) _filedir '@(csv|jsonl)' ;;
            --json) _filedir json ;;
            --sample) _filedir y4m ;;
            *)
                if [[ ${takes[$prev]} == FILE.* ]]; then
                    _filedir "${takes[$prev]#FILE.}"
                elif [[ ${takes[$prev]} == FILE ]]; then
                    _filedir
                # The names "--name help" lists, for an option whose values
                # the command knows (--codec, --pix-fmt, --field-order, ...).
                elif names=$("$command" "$prev" help 2> /dev/null); then
                    COMPREPLY=($(compgen -W "$(cut -d ' ' -f 1 <<< "$names")" -- "$cur"))
                fi
                ;;
        esac
        return
    fi
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${options[*]}" -- "$cur"))
        return
    fi

    # INPUT, then OUTPUT; a subcommand (the first word alone) and --preview
    # take INPUT alone, --sample neither.
    local i first=1 wanted=2 given=0
    if ((cword > 1)) && [[ " ${subcommands[*]} " == *" ${words[1]} "* ]]; then
        first=2 wanted=1
    fi
    for ((i = first; i < cword; i++)); do
        case ${words[i]} in
            --sample | --sample=*) wanted=0 ;;
            --preview | --preview=*) ((wanted > 1)) && wanted=1 ;;
        esac
        if [[ -n ${takes[${words[i]}]-} ]]; then
            ((i++))
        elif [[ ${words[i]} != -?* ]]; then
            ((given++))
        fi
    done
    ((given < wanted)) && _filedir "$_kestrova_media"
    ((cword == 1)) && COMPREPLY+=($(compgen -W "${subcommands[*]}" -- "$cur"))
} &&
    complete -F _kestrova kestrova
