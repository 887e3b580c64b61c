#!/usr/bin/env bash
# Sets up everything, builds, and runs every test: once in a normal build (and
# checks the Debian package built from it), and once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

"$root/scripts/check-layering.sh"

# Runs a build's tests. They write nothing into the build tree (ctest's own
# record in Testing/ aside): each keeps its files in a temporary folder, and
# runs the programs from there, where they keep their logs.
run_tests() {
  local build="$1" marker written
  mkdir -p "$build/Testing"  # made before the mark, so that making it is not counted
  marker=$(mktemp)
  ctest --test-dir "$build" --output-on-failure -j 2
  written=$(find "$build" -newer "$marker" -not -path "$build/Testing" -not -path "$build/Testing/*")
  rm -f "$marker"
  if [ -n "$written" ]; then
    printf 'The tests wrote into the build tree:\n%s\n' "$written"
    return 1
  fi
}

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

"$root/scripts/build.sh" "$root/build" -DTAVREL_WERROR=$werror
run_tests "$root/build"
"$root/scripts/check-package.sh" "$root/build"

"$root/scripts/build.sh" "$root/build-asan" -DTAVREL_WERROR=$werror -DTAVREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests "$root/build-asan"
