#!/usr/bin/env bash
# Sets up everything, builds, and runs every test: once in a normal build (and
# checks the Debian package built from it), and once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

"$root/scripts/check-layering.sh"

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

"$root/scripts/build.sh" "$root/build" -DTAVREL_WERROR=$werror
ctest --test-dir "$root/build" --output-on-failure -j 2
"$root/scripts/check-package.sh" "$root/build"

"$root/scripts/build.sh" "$root/build-asan" -DTAVREL_WERROR=$werror -DTAVREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j 2
