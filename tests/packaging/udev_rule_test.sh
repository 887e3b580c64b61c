#!/usr/bin/env bash
# The package's udev rule gives rights to the Q350 reader and to nothing else:
# every rule that sets a device node's owner, group, mode or tags matches the
# reader's USB vendor and product, so that a serial adapter or any other
# device keeps the rights that the system's rules, and other packages' rules
# numbered below ours, gave it. The postinst replays the events of only the
# devices the rule is for.
#   udev_rule_test.sh RULES_FILE POSTINST
set -uo pipefail
rules="$1"
postinst="$2"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

line_number=0
granting=0
while IFS= read -r line; do
  line_number=$((line_number + 1))
  [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
  [[ $line =~ (^|[ ,])(OWNER|GROUP|MODE|TAG)[+:]?= ]] || continue
  granting=$((granting + 1))
  [[ $line == *'ATTRS{idVendor}=="1136"'* && $line == *'ATTRS{idProduct}=="3002"'* ]] ||
    fail "$rules:$line_number sets rights on devices other than the reader (vendor 1136, product 3002): $line"
  [[ $line == *'SUBSYSTEM=="hidraw"'* ]] ||
    fail "$rules:$line_number is not for the reader's hidraw node: $line"
done <"$rules"
[ $granting -gt 0 ] || fail "$rules gives no rights to the reader"

if command -v udevadm >/dev/null 2>&1 && udevadm verify --help >/dev/null 2>&1; then
  udevadm verify --no-summary "$rules" || fail "udevadm verify rejects $rules"
fi

# Replaying every tty's events on install would reapply, and announce, every
# serial port on the machine for a rule that has none.
while IFS= read -r line; do
  [[ $line == *"udevadm trigger"* ]] || continue
  for match in $(grep -oE -- '--subsystem-match=[^ ]+' <<<"$line"); do
    [ "$match" = --subsystem-match=hidraw ] || fail "$postinst replays $match, which the rule has no part in: $line"
  done
done <"$postinst"

echo "udev rule: $failures failed"
[ $failures -eq 0 ]
