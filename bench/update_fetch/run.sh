#!/usr/bin/env bash
# A 1,000 MiB artefact download from the loopback HTTPS server beside curl, in two shapes, and
# the CPU of supervising an idle 60 s child beside timeout 60 sleep 60. Release build.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target update_fetch >"$build/update_fetch-build.log" 2>&1; then
  cat "$build/update_fetch-build.log" >&2
  exit 1
fi
for tool in curl openssl timeout; do
  command -v "$tool" >/dev/null || { echo "update_fetch: $tool is missing; run scripts/setup" >&2; exit 1; }
done
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"$build/bench/update_fetch/update_fetch" "${MIB:-1000}" "${ROUNDS:-7}" "${IDLE:-60}"
