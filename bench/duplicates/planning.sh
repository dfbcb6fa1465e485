#!/usr/bin/env bash
# The Trash names a removal plans for 1,000 and 10,000 files of one name, in an empty Trash
# and in one holding every numbered name of it, side by side. Builds a release tree and
# works in a temporary folder under $BENCH_TMP (default /work/tmp).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
mkdir -p "${BENCH_TMP:=/work/tmp}"
# GCC 12 warns falsely at -O3 in code that is clean at the test build's level: warnings stay warnings here.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target duplicates_planning >"$build/planning-build.log" 2>&1; then
  cat "$build/planning-build.log" >&2
  exit 1
fi
work=$(mktemp -d -p "$BENCH_TMP" planning.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bench/duplicates/duplicates_planning" "$work"
