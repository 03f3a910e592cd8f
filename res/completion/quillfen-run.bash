# Bash completion for quillfen-run: options, and the names of conditions and groups read from
# the settings file through "quillfen-run --list" (the one given with --settings, if any).

_quillfen_run_list() {
    # $1: the field of --list (2 the name, 9 the group). --list escapes tabs and line breaks
    # inside a field, so every line is one condition.
    local settings=() i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --settings) settings=(--settings "${COMP_WORDS[i + 1]}") ;;
        --settings=*) settings=("${COMP_WORDS[i]}") ;;
        esac
    done
    "${COMP_WORDS[0]}" "${settings[@]}" --list 2>/dev/null |
        awk -F '\t' -v field="$1" '$field != "" && !seen[$field]++ { print $field }'
}

# Offers each line of stdin that starts with the word being completed, quoted for the shell
# only where it needs it (printf %q would also escape every Japanese character outside a
# UTF-8 locale).
_quillfen_run_offer() {
    local cur=$1 line
    while IFS= read -r line; do
        if [[ $line == "$cur"* ]]; then
            if [[ $line == *[[:space:]\'\"\\\$\`\;\&\|\<\>\(\)\*\?\[\]\{\}\~\#\!]* ]]; then
                line=$(printf '%q' "$line")
            fi
            COMPREPLY+=("$line")
        fi
    done
}

_quillfen_run() {
    local cur prev
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}

    case $prev in
    --settings | --log-file)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --group)
        _quillfen_run_offer "$cur" < <(_quillfen_run_list 9)
        return
        ;;
    --wait)
        mapfile -t COMPREPLY < <(compgen -W "60 600 3600 43200" -- "$cur")
        return
        ;;
    --threads)
        mapfile -t COMPREPLY < <(compgen -W "0 1 2 4 8 16" -- "$cur")
        return
        ;;
    --notify)
        mapfile -t COMPREPLY < <(compgen -W "never errors always" -- "$cur")
        return
        ;;
    --symlinks)
        mapfile -t COMPREPLY < <(compgen -W "keep follow skip" -- "$cur")
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        local options="--settings --all --group --plan --log --quiet --json --yes --no --wait --threads
            --accept-drive --log-file --no-log-file --notify --restore --use-target --use-exclude
            --use-sync --list --help --version
            --keep-versions --as-of --list-versions --verify --repair --size-change
            --symlinks"
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    _quillfen_run_offer "$cur" < <(_quillfen_run_list 2)
}

complete -F _quillfen_run quillfen-run
