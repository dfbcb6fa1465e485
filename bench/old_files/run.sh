#!/usr/bin/env bash
# The old-file scan of a generated home (1,000,000 files by default; FILES=... for another
# count) and of a home-shaped one with a deep chain in Documents (FOLDERS=20000 folders,
# LEVELS=30000 levels by default) beside `find HOME -type f -size +499999999c` on the same warm
# tree. Builds a release tree, generates the homes in a temporary folder under $BENCH_TMP
# (default /work/tmp), runs each three times, prints the best times and their ratio, and
# counts the stat calls of one scan with strace when it is installed.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
files=${FILES:-1000000}
mkdir -p "${BENCH_TMP:=/work/tmp}"
build_release old-files old_files_bench
bench="$build/bench/old_files/old_files_bench"

work=$(mktemp -d -p "$BENCH_TMP" old-files.XXXXXX)
trap 'rm -rf "$work"' EXIT
home="$work/home"
deep="$work/deep"
echo "generating: $("$bench" generate "$home" "$files")"
echo "generating: $("$bench" home "$deep" "${FOLDERS:-20000}" "${LEVELS:-30000}")"

best() { sort -n | head -1; }
table() { # title, home
  local title=$1 home=$2 ours found theirs
  find "$home" >/dev/null # warm the cache
  ours=$(for _ in 1 2 3; do "$bench" scan "$home" | cut -d' ' -f1; done | best)
  found=$("$bench" scan "$home" | cut -d' ' -f2-)
  theirs=$(for _ in 1 2 3; do
    /usr/bin/time -f '%e' find "$home" -type f -size +499999999c 2>&1 >/dev/null | tail -1
  done | best)
  echo
  echo "$title"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  echo "ours: ${ours} s (files checked, installers, large, most descriptors open: ${found})"
  echo "find: ${theirs} s"
  echo "ratio ours/find: $(echo "$ours $theirs" | awk '{printf "%.2f", $1 / $2}') (target at most 1.5; 2 on the deep home)"
  if command -v strace >/dev/null; then
    local entries stats
    entries=$(find "$home" -mindepth 1 | wc -l)
    stats=$(strace -f -c -e trace=statx,newfstatat,fstat,lstat,stat "$bench" scan "$home" 2>&1 >/dev/null |
      awk '$NF ~ /^(statx|newfstatat|fstat|lstat|stat)$/ {sum += $4} END {print sum + 0}')
    echo "stat calls: $stats for $entries entries"
  fi
}
table "regular home, $files files" "$home"
table "home-shaped home with a chain of ${LEVELS:-30000} levels in Documents" "$deep"
