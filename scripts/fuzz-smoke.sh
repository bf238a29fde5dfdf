#!/usr/bin/env bash
# A deterministic smoke run of the fuzz target: a fixed seed and a bounded
# number of inputs. For a longer run: build/fuzz/fuzz_natives -max_total_time=3600 corpus/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${FUZZ_RUNS:-20000}
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DXNATIVE_FUZZ=ON -DXNATIVE_TESTS=OFF >/dev/null
ninja -C "$root/build/fuzz" fuzz_natives
work="$root/build/fuzz/corpus"
rm -rf "$work" && mkdir -p "$work"
"$root/build/fuzz/fuzz_natives" -seed=1 -runs="$runs" -max_len=4096 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 "$work" "$root/tests/fuzz/corpus" 2>&1 | tail -n 15
