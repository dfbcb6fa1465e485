#!/usr/bin/env bash
# The AI item snapshot of a 50,000-entry cache tree beside du -s, and the digest of 16 MiB of
# chat files beside sha256sum, on the same warm trees in one run. Builds a release tree,
# generates the fixture in a temporary folder and prints the table.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target ai_snapshot >"$build/ai_snapshot-build.log" 2>&1; then
  cat "$build/ai_snapshot-build.log" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/ai_snapshot/ai_snapshot" "$work"
