#!/usr/bin/env bash
# Where an installed tavrelctl keeps its daily log: never beside itself, in
# $XDG_STATE_HOME/tavrel/Log/ when that is set, and else in
# ~/.local/state/tavrel/Log/ of its account's home folder, also when it was
# started without HOME (as a system service that names no user is). The
# program is laid out as the package installs it (bin/ beside
# share/applications/tavrel.desktop) in a folder of the test's own; the
# account's home is a folder of the test's own over it, in a mount namespace.
#   log_folder_test.sh TAVRELCTL
set -uo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/usr/bin" "$folder/usr/share/applications" "$folder/state"
cp "$1" "$folder/usr/bin/tavrelctl"
printf '[Desktop Entry]\nType=Application\nName=Tavrel\nExec=tavrel\n' >"$folder/usr/share/applications/tavrel.desktop"
tavrelctl="$folder/usr/bin/tavrelctl"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

XDG_STATE_HOME="$folder/state" "$tavrelctl" --simulate version >/dev/null || fail "tavrelctl --simulate version failed"
ls "$folder"/state/tavrel/Log/DebugLog*.log >/dev/null 2>&1 || fail "no log in \$XDG_STATE_HOME/tavrel/Log/"

if unshare -r -m true 2>/dev/null; then
  unshare -r -m bash -c '
    home=$(getent passwd "$(id -u)" | cut -d: -f6)
    mount -n -t tmpfs tavrel-home "$home" || exit 2
    env -i PATH="$PATH" "$1" --simulate version >/dev/null || exit 1
    ls "$home"/.local/state/tavrel/Log/DebugLog*.log >/dev/null 2>&1 || exit 3' _ "$tavrelctl"
  status=$?
  case $status in
    0) ;;
    3) fail "started without HOME, tavrelctl kept no log in its account's home folder" ;;
    *) fail "tavrelctl without HOME did not run (status $status)" ;;
  esac
else
  echo "no mount namespace here: the log without HOME is not checked"
fi

[ ! -e "$folder/usr/bin/Log" ] || fail "a log folder appeared beside the installed program"
echo "log folder: $failures failed"
[ $failures -eq 0 ]
