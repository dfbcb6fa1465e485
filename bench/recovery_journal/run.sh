#!/usr/bin/env bash
# A batch of 200 items moved into the Trash, by the moves alone and with its record for
# Recover, onto a journal of 10,000 entries, for single files and for folders of 1,000 files.
# Builds a release tree and runs the benchmark in a temporary folder under $BENCH_TMP
# (default /work/tmp); ROUNDS=... for another number of rounds (default 5; the best counts).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
mkdir -p "${BENCH_TMP:=/work/tmp}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target recovery_journal_bench >"$build/recovery-journal-build.log" 2>&1; then
  cat "$build/recovery-journal-build.log" >&2
  exit 1
fi
"$build/bench/recovery_journal/recovery_journal_bench" "$BENCH_TMP" "${ROUNDS:-5}"
