#!/usr/bin/env bash
# Prints tavrelctl's whole help as the text that help2man makes its manual page
# from: the program's help, a usage line for each command (the synopsis), and a
# Commands section holding each command's own help. The parts that every
# command's help repeats (the readers, the exit status) are printed once.
#   tavrelctl-help.sh PATH/TO/tavrelctl [--help]
# help2man appends --help, which is ignored.
set -euo pipefail
tavrelctl="$1"
program_help=$("$tavrelctl" help)

# The commands, from the list in the program's help ("  NAME  summary" lines
# after "Commands:"); help has no help of its own.
mapfile -t commands < <(printf '%s\n' "$program_help" |
  sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\)  .*/\1/p' | grep -vx help)
[ ${#commands[@]} -gt 0 ] || { echo "tavrelctl-help.sh: no commands in 'tavrelctl help'" >&2; exit 1; }

declare -A command_help
for command in "${commands[@]}"; do
  command_help[$command]=$("$tavrelctl" help "$command")
done

# The synopsis, then the program's help but for its exit status. (awk with
# RS="" reads a paragraph a record.)
printf '%s\n' "${program_help%%$'\n'*}"
for command in "${commands[@]}"; do
  printf '%s\n' "${command_help[$command]%%$'\n'*}" | sed 's/^Usage:/  or: /'
done
printf '%s\n' "${program_help#*$'\n'}" | awk 'BEGIN { RS = ""; ORS = "\n\n" } !/^Exit status: / { print }'

echo '*Commands*'
for command in "${commands[@]}"; do
  # The usage as the entry's tag, the summary below it; then each paragraph
  # that the program's help does not hold already, indented less so that
  # help2man keeps it as a plain paragraph of the entry.
  printf '%s\n' "${command_help[$command]}" |
    awk -v shared="$program_help" '
      BEGIN {
        RS = ""; ORS = "\n\n"
        count = split(shared, lines, "\n"); paragraph = ""
        for (i = 1; i <= count + 1; ++i) {
          if (i > count || lines[i] == "") { if (paragraph != "") known[paragraph] = 1; paragraph = "" }
          else paragraph = paragraph == "" ? lines[i] : paragraph "\n" lines[i]
        }
      }
      NR == 1 {
        split($0, head, "\n")
        sub(/^Usage: /, "", head[1])
        printf "  %s\n", head[1]
        for (i = 2; i in head; ++i) printf "%24s%s\n", "", head[i]
        printf "\n"
        next
      }
      !($0 in known) { gsub(/\n/, "\n            "); print "            " $0 }'
done

echo '*Exit status*'
printf '%s\n' "$program_help" | awk 'BEGIN { RS = "" } /^Exit status: / { sub(/^Exit status: /, ""); print }'
