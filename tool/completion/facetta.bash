# bash completion for facetta. The options of each command are read from the
# tool's own help, with the --plugin given so far, so they are always the
# ones that plug-in declares; IN, OUT and --plugin complete as files, --preset
# as JSON files.
_facetta() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local tool=${COMP_WORDS[0]}
  local command="" plugin=() i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      render | info | preview | help) [[ -z $command ]] && command=${COMP_WORDS[i]} ;;
      --plugin) plugin=(--plugin "${COMP_WORDS[i + 1]}") ;;
    esac
  done
  COMPREPLY=()
  if [[ -z $command ]]; then
    mapfile -t COMPREPLY < <(compgen -W "render info preview help --help --version" -- "$cur")
    return
  fi
  # facetta help COMMAND
  if [[ $command == help && $cur != -* && $prev != --plugin ]]; then
    mapfile -t COMPREPLY < <(compgen -W "render info preview" -- "$cur")
    return
  fi
  local help
  help=$("$tool" "$command" --help "${plugin[@]}" 2>/dev/null)
  # An option whose help line names a value (--threads N, -d,--data-format
  # TYPE) takes the next word.
  if [[ $prev == -* ]] && grep -qE -- "(^ +|,)$prev(,--[a-z0-9-]+)? [A-Z/]+ " <<<"$help"; then
    case $prev in
      --plugin) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
      --preset) mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.json' -- "$cur") ;;
      --threads) mapfile -t COMPREPLY < <(compgen -W "0 1 2 4 8" -- "$cur") ;;
      --progress) mapfile -t COMPREPLY < <(compgen -W "bar json" -- "$cur") ;;
      -d | --data-format)
        mapfile -t COMPREPLY < <(compgen -W "uint8 uint16 uint32 half float double" -- "$cur")
        ;;
      --compression) mapfile -t COMPREPLY < <(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$cur") ;;
      --working-space) mapfile -t COMPREPLY < <(compgen -W "srgb linear" -- "$cur") ;;
      --subimage) mapfile -t COMPREPLY < <(compgen -W "all 0 1" -- "$cur") ;;
    esac
    return
  fi
  if [[ $cur == -* ]]; then
    local options
    options=$(grep -oE -- '(^ +|,)--?[a-z][a-z0-9-]*' <<<"$help" | tr -d ' ,')
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [[ $command == render || $command == preview || $command == info ]]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -o filenames -F _facetta facetta
