#!/usr/bin/env bash
# Put Back All of 2,000 items beside their removal into the Trash (recorded for Recover), for
# one flat folder of small files and for files spread through a home-shaped tree. Builds a
# release tree and runs the benchmark in a temporary folder under $BENCH_TMP (default
# /work/tmp); ROUNDS=... for another number of rounds (default 3; the best counts).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
mkdir -p "${BENCH_TMP:=/work/tmp}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target recovery_putback_bench >"$build/recovery-putback-build.log" 2>&1; then
  cat "$build/recovery-putback-build.log" >&2
  exit 1
fi
"$build/bench/recovery_putback/recovery_putback_bench" "$BENCH_TMP" "${ROUNDS:-3}"
