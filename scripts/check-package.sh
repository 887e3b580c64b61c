#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a temporary
# root, and checks that every file is where it belongs, that the installed
# programs run, their manual pages and completion are found, and that lintian,
# desktop-file-validate and appstreamcli find no error or warning:
#   scripts/check-package.sh BUILD_DIR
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
         usr/share/man/man1/tavrel.1.gz usr/share/man/man1/tavrelctl.1.gz usr/share/man/man1/tavrel-sim.1.gz \
         usr/share/applications/tavrel.desktop usr/share/icons/hicolor/64x64/apps/tavrel.png \
         usr/share/bash-completion/completions/tavrelctl \
         usr/share/doc/tavrel/README.md usr/share/doc/tavrel/copyright usr/share/doc/tavrel/changelog.gz \
         usr/lib/udev/rules.d/70-tavrel.rules; do
  [ -e "$root/$f" ] || { echo "package: missing /$f"; status=1; }
done
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ -e "${metainfo[0]}" ] || { echo "package: no AppStream metadata in /usr/share/metainfo"; status=1; }

# Debian's checker: any error or warning fails. A tag may be overridden only in
# the package's override file, with the reason on a comment line above it.
if ! lintian --allow-root --fail-on error,warning --show-overrides "$deb"; then
  echo "package: lintian reports errors or warnings"; status=1
fi
overrides="$root/usr/share/lintian/overrides/tavrel"
if [ -e "$overrides" ] && awk '!/^#/ && NF && prev !~ /^#/ { bad = 1 } { prev = $0 } END { exit !bad }' "$overrides"; then
  echo "package: a lintian override without its reason in a comment above it"; status=1
fi
# The menu entry, and the AppStream metadata with the desktop entry it names.
if ! out=$(desktop-file-validate "$root/usr/share/applications/tavrel.desktop" 2>&1) ||
   grep -Eq '(error|warning):' <<<"$out"; then
  echo "package: desktop-file-validate: $out"; status=1
fi
appstreamcli validate-tree --no-net "$root" || { echo "package: appstreamcli rejects the metadata"; status=1; }

# man finds each installed page by name, and bash the completion by the
# program's name.
for program in tavrel tavrelctl tavrel-sim; do
  MANPATH="$root/usr/share/man" man -w "$program" >/dev/null 2>&1 || { echo "package: man finds no page for $program"; status=1; }
done
offered=$(XDG_DATA_DIRS="$root/usr/share" bash -c '
  source /usr/share/bash-completion/bash_completion
  __load_completion tavrelctl && complete -p tavrelctl >/dev/null || exit 1
  COMP_WORDS=(tavrelctl "") COMP_CWORD=1 COMP_LINE="tavrelctl " COMP_POINT=10
  _tavrelctl tavrelctl "" tavrelctl
  echo "${COMPREPLY[*]}"') || offered=""
case " $offered " in *" monitor "*) ;; *) echo "package: the installed completion does not offer tavrelctl's commands"; status=1 ;; esac
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libhidapi-hidraw0 libfmt9 libudev1; do
  case "$depends" in *"$p"*) ;; *) echo "package: Depends lacks $p ($depends)"; status=1 ;; esac
done

# The installed command-line tool talks to its simulated reader, and keeps its
# log in the per-user state folder, never beside the program.
if ! out=$(XDG_STATE_HOME="$state" "$root/usr/bin/tavrelctl" --simulate version); then
  echo "package: installed tavrelctl --simulate version failed"; status=1
fi
echo "$out"
ls "$state"/tavrel/Log/DebugLog*.log >/dev/null 2>&1 || { echo "package: no log in the state folder"; status=1; }
# The manual page names the folder where the log was found.
log_folder=$(cd "$state" && dirname "$(ls tavrel/Log/DebugLog*.log 2>/dev/null | head -n 1)")
page=$(LC_ALL=C MANWIDTH=200 man -l "$root/usr/share/man/man1/tavrelctl.1.gz" 2>/dev/null | col -b)
if ! grep -qF "\$XDG_STATE_HOME/$log_folder/" <<<"$page"; then
  echo "package: tavrelctl(1) does not name the log's folder (\$XDG_STATE_HOME/$log_folder/)"; status=1
fi
[ ! -e "$root/usr/bin/Log" ] || { echo "package: a log folder appeared beside the installed program"; status=1; }
# The installed window starts with its simulated reader, opens it and draws
# itself (offscreen, saved as a picture).
if ! XDG_STATE_HOME="$state" QT_QPA_PLATFORM=offscreen timeout 60 \
     "$root/usr/bin/tavrel" --simulate --screenshot "$state/window.png" || [ ! -s "$state/window.png" ]; then
  echo "package: installed tavrel --simulate did not start"; status=1
fi

[ $status -eq 0 ] && echo "package: $(basename "$deb") installs and runs"
exit $status
