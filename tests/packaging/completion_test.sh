#!/usr/bin/env bash
# tavrelctl's bash completion, run as bash runs it on Tab: for every command it
# offers exactly the options that the command's help names, the commands where
# a command is due, the ports that `tavrelctl ports` lists after --port, and
# .cfg files (and folders) where a configuration file is to be saved, and .cfg
# and .json files where settings are read.
#   completion_test.sh COMPLETION_FILE TAVRELCTL
set -uo pipefail
completion="$1"
# tavrelctl runs from a folder of the test's own, where it keeps its log
# (beside itself, as a program that is not installed does).
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
tavrelctl="$folder/tavrelctl"
ln "$2" "$tavrelctl" 2>/dev/null || cp "$2" "$tavrelctl"
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The sorted, distinct words offered for the command line LINE (completing its
# last word, empty when LINE ends in a space).
complete_line() {
  local line="$1"
  COMP_LINE="$line"
  COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tavrelctl "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort -u
}

expect() {  # expect LINE EXPECTED-WORDS...
  local line="$1"
  shift
  local expected got
  expected=$(printf '%s\n' "$@" | sed '/^$/d' | sort -u)
  got=$(complete_line "$line")
  [ "$got" = "$expected" ] || fail "'$line<Tab>' offers [${got//$'\n'/ }], expected [${expected//$'\n'/ }]"
}

# The help is read with letter ranges such as [a-z] taken byte by byte: in some
# locales they leave out letters (tr_TR's has no i). The completion itself runs
# under the caller's locale.
mapfile -t commands < <("$tavrelctl" help | LC_ALL=C sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\)  .*/\1/p')
[ ${#commands[@]} -gt 1 ] || fail "no commands in 'tavrelctl help'"

# Options: those of the command's usage line and its option list (the readers).
for command in "${commands[@]}"; do
  [ "$command" = help ] && continue
  help=$("$tavrelctl" help "$command")
  mapfile -t named < <({
    printf '%s\n' "$help" | head -n 1 | LC_ALL=C grep -oE '(^|[ [])--?[a-z][a-z-]*' | tr -d ' ['
    printf '%s\n' "$help" | LC_ALL=C grep -oE '^  --?[a-z][a-z-]*' | tr -d ' '
  })
  expect "$tavrelctl $command -" "${named[@]}" --help
done

expect "$tavrelctl " "${commands[@]}"
expect "$tavrelctl --simulate " "${commands[@]}"
expect "$tavrelctl --port ttyS9 " "${commands[@]}"
expect "$tavrelctl -o read " "${commands[@]}"  # "read" is the file, not the command
expect "$tavrelctl help " "${commands[@]}"
expect "$tavrelctl ver" version

mapfile -t ports < <("$tavrelctl" ports | cut -f1)
[[ " ${ports[*]} " == *" USB-HID"* ]] || fail "'tavrelctl ports' lists no USB-HID line"
expect "$tavrelctl version --port " "${ports[@]}" USB-HID
expect "$tavrelctl read --simulate --port " "${ports[@]}" USB-HID sim
expect "$tavrelctl monitor --port=USB" USB-HID
expect "$tavrelctl monitor --count " ""
expect "$tavrelctl monitor --count=" ""

files="$folder/files"
mkdir -p "$files/folder"
touch "$files/golden.cfg" "$files/BACKUP.CFG" "$files/notes.txt" "$files/till.json"
cd "$files" || exit 1
for line in "show " "diff golden.cfg " "write " "apply --check " "provision "; do
  expect "$tavrelctl $line" golden.cfg BACKUP.CFG till.json folder
done
for line in "read --port ttyS9 -o " "defaults --port=ttyS9 --output "; do
  expect "$tavrelctl $line" golden.cfg BACKUP.CFG folder
done
touch "$files/station.jsonl"
expect "$tavrelctl provision till.json --report " station.jsonl folder
expect "$tavrelctl show g" golden.cfg
expect "$tavrelctl version " ""

echo "completion: $failures failed"
[ $failures -eq 0 ]
