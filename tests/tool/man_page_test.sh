#!/usr/bin/env bash
# The man page against the built tool: every option each command's --help
# lists is on the page, every option the page names is one the tool takes,
# every exit code of --help is under EXIT STATUS, and groff reads the page
# without a warning.
# Usage: man_page_test.sh MAN_PAGE TOOL
set -uo pipefail
page=$1
tool=$2
# shellcheck source=tests/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

# Options as the help prints them ("  -d,--data-format TYPE", "  --frames RANGE").
help_options() { grep -oE -- '^ +-[-a-z0-9,]*' | tr ',' '\n' | tr -d ' ' | grep -E '^-'; }
# Options as the page writes them (\fB\-\-frames\fR, \fB\-d\fR).
page_options() { grep -oE -- '\\fB(\\-)+[a-z0-9][a-z0-9\\-]*\\fR' "$page" | sed -e 's/\\fB//' -e 's/\\fR//' -e 's/\\-/-/g'; }

all_help=""
for command in render info preview help; do
  help=$("$tool" "$command" --help) || fail "facetta $command --help failed"
  all_help+=$'\n'"$help"
  while read -r option; do
    [[ $option == -h || $option == --help ]] && continue
    page_options | grep -qxF -- "$option" || fail "facetta $command $option is not on the man page"
  done < <(help_options <<<"$help")
done
top_help=$("$tool" --help)
all_help+=$'\n'"$top_help"
while read -r option; do
  help_options <<<"$all_help" | grep -qxF -- "$option" ||
    fail "the man page names $option, which no command of facetta takes"
done < <(page_options | sort -u)

for section in "EXIT STATUS" "EXAMPLES" "ENVIRONMENT"; do
  grep -qxF ".SH $section" "$page" || fail "the man page has no $section section"
done
status=$(sed -n '/^\.SH EXIT STATUS$/,/^\.SH /p' "$page")
while read -r code; do
  code=${code//-/\\-}
  grep -qxF ".B $code" <<<"$status" || fail "exit code $code is not under EXIT STATUS"
done < <(sed -n '/^Exit codes:$/,$p' <<<"$top_help" | grep -oE '^  [0-9]+(-[0-9]+)?' | tr -d ' ')

if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [[ -z $warnings ]] || fail "groff warns: $warnings"
fi

finish "man page check(s)" "the man page and the tool's help agree"
