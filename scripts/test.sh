#!/usr/bin/env bash
# Builds and runs every test: once plainly, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the soak run and the fuzz target's smoke run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$root/scripts/deps.sh"

cmake -S "$root" -B "$root/build/debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXNATIVE_BENCH=ON >/dev/null
ninja -C "$root/build/debug"
ctest --test-dir "$root/build/debug" --output-on-failure -j "$jobs"

cmake -S "$root" -B "$root/build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXNATIVE_SANITIZE=ON >/dev/null
ninja -C "$root/build/sanitize"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build/sanitize" --output-on-failure -j "$jobs"

# Every native a million times in one program run (optimised build).
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXNATIVE_TESTS=OFF >/dev/null
ninja -C "$root/build/release" soak xcall
"$root/build/release/soak" --calls "${SOAK_CALLS:-1000000}" --machine extender

bash "$root/scripts/fuzz-smoke.sh"
