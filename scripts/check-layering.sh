#!/usr/bin/env bash
# Fails when an #include of src/ goes against the allowed directions between
# folders (each folder may include only itself and what its line below names),
# when the core, the simulator or tavrelctl includes Qt, or when the window or
# tavrelctl names a concrete HID backend or opens a link other than through
# reader/. The window and tavrelctl see a reader through reader/ alone; the
# types of link/ and protocol/ that reader/'s headers carry come with them.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A allowed=(
  [core/diag]="diag"
  [core/settings]="settings diag"
  [core/protocol]="protocol diag"
  [core/link]="link protocol diag"
  [core/card]="card settings link diag"
  [core/reader]="reader card link protocol settings diag"
  [sim]="sim link protocol settings diag"
  [resources]="resources"
  [ui]="ui resources reader card settings diag"
  [ctl]="ctl reader card settings diag"
  [apps]="apps ui ctl sim resources reader card link protocol settings diag"
)
# card/ may use link/ for the parsed descriptor's types only.
card_link_headers="link/hid_descriptor.h"

failures=0
fail() { echo "layering: $*" >&2; failures=$((failures + 1)); }

while IFS= read -r file; do
  case "$file" in
    core/*) folder=$(cut -d/ -f1-2 <<<"$file") ;;
    *) folder=${file%%/*} ;;
  esac
  [ -n "${allowed[$folder]+set}" ] || { fail "$file: its folder $folder has no rule"; continue; }
  while IFS= read -r header; do
    target=${header%%/*}
    [ "$target" = "$header" ] && target=$folder  # a header beside the file
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      fail "$file includes \"$header\": $folder may not reach $target/"
    elif [ "$folder" = core/card ] && [ "$target" = link ] && [[ " $card_link_headers " != *" $header "* ]]; then
      fail "$file includes \"$header\": card/ takes only the descriptor's types from link/"
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  case "$folder" in
    core/* | sim | ctl | resources)
      if grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file"; then fail "$file includes Qt"; fi ;;
  esac
  case "$folder" in
    ui | ctl)
      if grep -q '"link/hidapi_backend.h"' "$file"; then fail "$file names the hidapi backend"; fi
      if grep -qE '\b(SerialPort::Open|OpenHidPort|CloseHidPort)\(' "$file"; then
        fail "$file opens or closes a link other than through reader/"
      fi ;;
  esac
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)

if [ "$failures" -gt 0 ]; then
  echo "layering: $failures problem(s)" >&2
  exit 1
fi
echo "layering: every include keeps to the allowed directions"
