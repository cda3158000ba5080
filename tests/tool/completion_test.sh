#!/usr/bin/env bash
# The bash completion as bash runs it, against the built tool: each case is
# the words typed so far (the last one being completed) and a word that must,
# or must not, be offered.
# Usage: completion_test.sh COMPLETION_FILE TOOL
set -uo pipefail
# shellcheck source=/dev/null
source "$1"
tool=$2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" && touch shot.0001.png other.txt warm.json

offered() {
  COMP_WORDS=("$tool" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _facetta
  printf '%s\n' "${COMPREPLY[@]}"
}

# shellcheck source=tests/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
# want|refuse  WORD  typed words...
while IFS='|' read -r kind word typed; do
  # shellcheck disable=SC2086  # the typed words split on blanks, "" an empty word
  eval "set -- $typed"
  # grep reads every word: with -q it may stop early, and under pipefail the
  # writer's broken pipe would count as not found.
  if offered "$@" | grep -xF -- "$word" >/dev/null; then found=yes; else found=no; fi
  if [[ ($kind == want && $found == no) || ($kind == refuse && $found == yes) ]]; then
    fail "facetta $typed: $kind $word; offered: $(offered "$@" | tr '\n' ' ')"
  fi
done <<'CASES'
want|render|""
want|info|in
refuse|render|render ""
want|--light-angle|render --li
want|--light-intensity|render a.png b.png --light-i
want|--edge-thickness|render --e
want|--threads|render --thr
want|--json|info --
want|preview|pre
want|--bind|preview --b
want|shot.0001.png|preview sh
want|--verbose|info --
refuse|--frames|info --
want|0|render a.png b.png --threads ""
want|half|render a.png b.exr --data-format h
want|uint16|render a.png b.png -d ui
refuse|shot.0001.png|render a.png b.png -d ""
want|9|render a.png b.png --compression ""
refuse|--frames|render --light-angle ""
want|shot.0001.png|render sh
want|shot.0001.png|render --plugin x.so sh
want|--frames|render --plugin /no/such/plugin.so --fr
refuse|--edge-thickness|render --plugin /no/such/plugin.so --e
want|help|he
want|render|help r
refuse|shot.0001.png|help ""
want|--plugin|help render --p
want|--no-overwrite|render a.png b.png --no-o
want|--overwrite|render --ov
want|-q|render a.png b.png -
want|-n|render a.png b.png -
want|-y|render a.png b.png -
want|--quiet|render --qu
want|--preset|render a.png b.png --pre
want|warm.json|render a.png b.png --preset ""
refuse|shot.0001.png|render a.png b.png --preset ""
CASES
finish "completion case(s)" "every completion case passed"
