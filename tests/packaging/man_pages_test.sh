#!/usr/bin/env bash
# The manual pages say everything that the programs' help says: every
# paragraph of `tavrel --help`, `tavrel-sim --help`, `tavrelctl help` and
# `tavrelctl help COMMAND` for each command stands in the rendered page, word
# for word (case, punctuation, fonts and line breaks aside). A usage line
# counts as a paragraph of its own, since the page shows it in its synopsis.
#   man_pages_test.sh MAN_DIR PROGRAM=PATH...
set -uo pipefail
# Letter ranges such as [a-z] are read byte by byte: in some locales they leave
# out letters (tr_TR's has no i).
export LC_ALL=C
man_dir="$1"
shift

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

words() { tr '[:upper:]' '[:lower:]' | tr -cs 'a-z0-9' ' ' | sed 's/^ *//; s/ *$//'; }

# check PAGE_TEXT HELP_TEXT: every paragraph of the help in the page.
check() {
  local page="$1" help="$2" paragraph
  while IFS= read -r -d '' paragraph; do
    paragraph=$(printf '%s' "$paragraph" | words)
    [ -z "$paragraph" ] && continue
    [[ " $page " == *" $paragraph "* ]] || fail "$name.1 lacks: $paragraph"
  done < <(printf '%s\n' "$help" | sed 's/^Usage: \(.*\)$/\n\1\n/' |
           awk 'BEGIN { RS = ""; ORS = "\0" } { print }')
}

# The programs run from a folder of the test's own, where tavrelctl keeps its
# log (beside itself, as a program that is not installed does).
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

for argument in "$@"; do
  name="${argument%%=*}"
  program="$folder/$name"
  ln "${argument#*=}" "$program" 2>/dev/null || cp "${argument#*=}" "$program"
  page_file="$man_dir/$name.1.gz"
  if [ ! -s "$page_file" ]; then
    fail "no $page_file"
    continue
  fi
  page=$(MANWIDTH=80 man --nh --nj -l "$page_file" 2>/dev/null | col -b | words)
  if [ "$name" = tavrelctl ]; then
    check "$page" "$("$program" help)"
    mapfile -t commands < <("$program" help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\)  .*/\1/p' | grep -vx help)
    [ ${#commands[@]} -gt 0 ] || fail "no commands in 'tavrelctl help'"
    for command in "${commands[@]}"; do
      check "$page" "$("$program" help "$command")"
    done
  else
    check "$page" "$("$program" --help)"
  fi
done

echo "man pages: $failures failed"
[ $failures -eq 0 ]
