#!/usr/bin/env bash
# The AI Tidy-Up page's paint, scrolling and memory figures from a release tree.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target ai_page >"$build/ai_page-build.log" 2>&1; then
  cat "$build/ai_page-build.log" >&2
  exit 1
fi
QT_QPA_PLATFORM=offscreen "$build/bench/ai_page/ai_page"
