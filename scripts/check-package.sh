#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a temporary
# root, and checks that every file is where it belongs and that the installed
# programs run: scripts/check-package.sh BUILD_DIR
set -euo pipefail
build="${1:?build folder}"
(cd "$build" && cpack >/dev/null)
deb=$(ls "$build"/tavrel_*.deb | head -n 1)
root=$(mktemp -d)
state=$(mktemp -d)
trap 'rm -rf "$root" "$state"' EXIT
dpkg-deb -x "$deb" "$root"

status=0
for f in usr/bin/tavrel usr/bin/tavrelctl usr/bin/tavrel-sim \
         usr/share/applications/tavrel.desktop usr/share/icons/hicolor/64x64/apps/tavrel.png \
         usr/share/doc/tavrel/README.md usr/share/doc/tavrel/LICENSE usr/lib/udev/rules.d/70-tavrel.rules; do
  [ -e "$root/$f" ] || { echo "package: missing /$f"; status=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libhidapi-hidraw0 libserialport0; do
  case "$depends" in *"$p"*) ;; *) echo "package: Depends lacks $p ($depends)"; status=1 ;; esac
done

# The installed command-line tool talks to its simulated reader, and keeps its
# log in the per-user state folder, never beside the program.
if ! out=$(XDG_STATE_HOME="$state" "$root/usr/bin/tavrelctl" --simulate version); then
  echo "package: installed tavrelctl --simulate version failed"; status=1
fi
echo "$out"
ls "$state"/tavrel/Log/DebugLog*.log >/dev/null 2>&1 || { echo "package: no log in the state folder"; status=1; }
[ ! -e "$root/usr/bin/Log" ] || { echo "package: a log folder appeared beside the installed program"; status=1; }
# The installed window starts with its simulated reader, opens it and draws
# itself (offscreen, saved as a picture).
if ! XDG_STATE_HOME="$state" QT_QPA_PLATFORM=offscreen timeout 60 \
     "$root/usr/bin/tavrel" --simulate --screenshot "$state/window.png" || [ ! -s "$state/window.png" ]; then
  echo "package: installed tavrel --simulate did not start"; status=1
fi

[ $status -eq 0 ] && echo "package: $(basename "$deb") installs and runs"
exit $status
