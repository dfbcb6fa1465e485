#!/usr/bin/env bash
# 300 applications with a feed each, every feed answering after 50 ms, in two shapes: our
# check beside xargs -P 4 curl. Release build; Apps work refuses root, so as root the
# benchmark runs as nobody.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target update_check >"$build/update_check-build.log" 2>&1; then
  cat "$build/update_check-build.log" >&2
  exit 1
fi
for tool in curl openssl xargs; do
  command -v "$tool" >/dev/null || { echo "update_check: $tool is missing; run scripts/setup" >&2; exit 1; }
done
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ $(id -u) -eq 0 ]]; then
  chown nobody: "$work"
  runuser -u nobody -- env TMPDIR="$work" "$build/bench/update_check/update_check" "$work" "${ROUNDS:-3}"
else
  "$build/bench/update_check/update_check" "$work" "${ROUNDS:-3}"
fi
