#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tavrel need.
# Idempotent: does nothing when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev file
  libgtest-dev libgmock-dev
  qt6-base-dev fonts-dejavu-core fonts-liberation2 fonts-wqy-microhei
  libhidapi-dev libserialport-dev libudev-dev libfmt-dev nlohmann-json3-dev
  umockdev libumockdev-dev ansible-core
  clang libclang-rt-14-dev
  help2man man-db bsdextrautils bash-completion lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
