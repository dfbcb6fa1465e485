#!/usr/bin/env bash
# 1,000 runs of "quarnvel-launchctl print" on a regular and a varied state, beside /bin/true
# and systemctl --version, from a release build.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target startup_tool >"$build/startup_tool-build.log" 2>&1; then
  cat "$build/startup_tool-build.log" >&2
  exit 1
fi
"$build/bench/startup_tool/startup_tool" "$build/src/app/quarnvel-launchctl" "${1:-1000}"
