#!/usr/bin/env bash
# Builds xcall (once) and runs it with the arguments given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXNATIVE_TESTS=OFF >/dev/null
ninja -C "$root/build/release" xcall >/dev/null
exec "$root/build/release/xcall" "$@"
