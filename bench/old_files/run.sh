#!/usr/bin/env bash
# The old-file scan of a generated home (1,000,000 files by default; FILES=... for another
# count) beside `find HOME -type f -size +499999999c` on the same warm tree. Builds a release
# tree, generates the home in a temporary folder under $BENCH_TMP (default /work/tmp), runs
# each three times, prints the best times and their ratio, and counts the stat calls of one
# scan with strace when it is installed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
files=${FILES:-1000000}
mkdir -p "${BENCH_TMP:=/work/tmp}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target old_files_bench >"$build/old-files-build.log" 2>&1; then
  cat "$build/old-files-build.log" >&2
  exit 1
fi
bench="$build/bench/old_files/old_files_bench"

work=$(mktemp -d -p "$BENCH_TMP" old-files.XXXXXX)
trap 'rm -rf "$work"' EXIT
home="$work/home"
echo "generating: $("$bench" generate "$home" "$files")"
find "$home" >/dev/null # warm the cache

best() { sort -n | head -1; }
ours=$(for _ in 1 2 3; do "$bench" scan "$home" | cut -d' ' -f1; done | best)
found=$("$bench" scan "$home" | cut -d' ' -f2-)
theirs=$(for _ in 1 2 3; do
  /usr/bin/time -f '%e' find "$home" -type f -size +499999999c 2>&1 >/dev/null | tail -1
done | best)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "ours: ${ours} s (files checked, installers, large: ${found})"
echo "find: ${theirs} s"
echo "ratio ours/find: $(echo "$ours $theirs" | awk '{printf "%.2f", $1 / $2}') (target at most 1.5)"
if command -v strace >/dev/null; then
  entries=$(find "$home" -mindepth 1 | wc -l)
  stats=$(strace -f -c -e trace=statx,newfstatat,fstat,lstat,stat "$bench" scan "$home" 2>&1 >/dev/null |
    awk '$NF ~ /^(statx|newfstatat|fstat|lstat|stat)$/ {sum += $4} END {print sum + 0}')
  echo "stat calls: $stats for $entries entries"
fi
