#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds on
# a copy of its committed seed corpus: scripts/fuzz.sh [SECONDS] [TARGET...]
# Target X is the program fuzz_X with its seeds in fuzz/corpus/X/; without
# targets, every one that has a seed folder runs. Ends non-zero as soon as a
# target finds a crash (its input is kept in the build folder's crashes/X/).
# FUZZ_BUILD_DIR chooses the build folder (default: build-fuzz in the tree).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
shift || true
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cd "$root/fuzz/corpus" && ls)
fi
programs=()
for target in "${targets[@]}"; do
  if [ ! -d "$root/fuzz/corpus/$target" ]; then
    echo "fuzz.sh: no seed corpus fuzz/corpus/$target" >&2
    exit 2
  fi
  programs+=("fuzz_$target")
done

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVREL_FUZZ=ON -DTAVREL_GUI=OFF -DTAVREL_TESTS=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${programs[@]}"

for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  mkdir -p "$work" "$build/crashes/$target"
  cp -n "$root/fuzz/corpus/$target/"* "$work/" 2>/dev/null || true
  echo "== fuzz_$target for ${seconds}s"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$target/" "$work"
done
