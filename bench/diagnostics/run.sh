#!/usr/bin/env bash
# One diagnostics collection of this machine on two processors beside inxi -F and
# hwinfo --short, from a release build.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target diagnostics >"$build/diagnostics-build.log" 2>&1; then
  cat "$build/diagnostics-build.log" >&2
  exit 1
fi
for tool in inxi hwinfo; do
  command -v "$tool" >/dev/null || { echo "diagnostics: $tool is missing; run scripts/setup" >&2; exit 1; }
done
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
taskset -c 0,1 "$build/bench/diagnostics/diagnostics" "${1:-10}"
