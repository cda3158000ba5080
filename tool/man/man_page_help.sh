#!/usr/bin/env bash
# What help2man reads to write facetta(1): the real help of the tool, then
# that of each command with its headings named after it, the footers (the
# environment and the exit codes) once at the end.
# Usage: man_page_help.sh TOOL --help | --version
set -euo pipefail
tool=$1
if [[ ${2:-} == --version ]]; then
  exec "$tool" --version
fi
commands=(render info preview)
without_footer() { sed '/^Environment:$/,$d'; }
# Each command's usage line follows the tool's as an "or:" line of the synopsis.
"$tool" --help | without_footer | while IFS= read -r line; do
  printf '%s\n' "$line"
  if [[ $line == Usage:* ]]; then
    for command in "${commands[@]}"; do
      "$tool" "$command" --help | sed -n 's/^Usage:/  or:/p'
    done
  fi
done
for command in "${commands[@]}"; do
  "$tool" "$command" --help | without_footer | sed -e '1,2d' \
    -e "s/^Positionals:\$/Arguments of $command:/" -e "s/^Options:\$/Options of $command:/"
done
"$tool" --help | sed -n '/^Environment:$/,$p'
