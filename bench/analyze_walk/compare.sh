#!/usr/bin/env bash
# The Analyze walk of this tree beside the same benchmark built from another commit (default
# de092929), on the home-shaped and realistic trees: the other commit's sources are exported
# under $BENCH_TMP (default /work/tmp) with this tree's benchmark program in place of its own,
# built in a release tree of their own, and both are run in ROUNDS interleaved rounds (default 7).
#   bench/analyze_walk/compare.sh [COMMIT] [ROUNDS]
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
commit=${1:-de092929}
rounds=${2:-7}
mkdir -p "${BENCH_TMP:=/work/tmp}"
other="$BENCH_TMP/analyze-walk-$commit"

build_release analyze-walk analyze_walk
if [[ ! -d "$other/src" ]]; then
  mkdir -p "$other/src"
  git -C "$repo" archive "$commit" | tar -x -C "$other/src"
fi
cp "$repo/bench/analyze_walk/main.cpp" "$other/src/bench/analyze_walk/main.cpp"
cp "$repo/tests/support/HomeShapedTree.cpp" "$repo/tests/support/HomeShapedTree.h" "$other/src/tests/support/"
cmake -S "$other/src" -B "$other/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON \
  -DQUARNVEL_TESTS=OFF -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$other/build" --parallel 3 --target analyze_walk >"$other/build.log" 2>&1; then
  cat "$other/build.log" >&2
  exit 1
fi
exec "$build/bench/analyze_walk/analyze_walk" compare "$BENCH_TMP/analyze-walk" \
  "$other/build/bench/analyze_walk/analyze_walk" "$rounds"
