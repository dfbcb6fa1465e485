#!/usr/bin/env bash
# The Clean scan beside `du -s` and `find` on the same warm homes: the synthetic home (about
# 300,000 entries), a home-shaped tree in a cache folder (FOLDERS=20000 folders by default) and
# a chain of 20,000 and 40,000 folders with a file at every level, once with one-character and
# once with eight-character folder names. Builds a release tree, generates each home in a
# temporary folder under $BENCH_TMP (default /work/tmp), runs each tool three times and prints
# the best wall time, its ratio to du and find, and the peak memory of each run's process.
# Last, the Clean controller scans the synthetic home and moves everything recommended to the
# Trash, as the application does, and the memory the session keeps afterwards is printed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
mkdir -p "${BENCH_TMP:=/work/tmp}"
# GCC 12 warns falsely at -O3 in code that is clean at the test build's level: warnings stay warnings here.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target clean_scan clean_scan_generate clean_scan_session \
  >"$build/clean_scan-build.log" 2>&1; then
  cat "$build/clean_scan-build.log" >&2
  exit 1
fi
generate="$build/bench/clean_scan/clean_scan_generate"
scan="$build/bench/clean_scan/clean_scan"

work=$(mktemp -d -p "$BENCH_TMP" clean-scan.XXXXXX)
trap 'rm -rf "$work"' EXIT

declare -A seconds peak
measure() { # name, command...: the best of three runs, and the most memory any of them took
  local name=$1 best= most=0 time kib
  shift
  for _ in 1 2 3; do
    read -r time kib < <("$generate" measure /dev/null "$@")
    best=$(echo "$time ${best:-}" | awk '{print ($2 == "" || $1 < $2) ? $1 : $2}')
    ((kib > most)) && most=$kib
  done
  seconds[$name]=$best
  peak[$name]=$most
}

table() { # title, home, entries generated, target note
  local title=$1 home=$2 entries=$3 note=$4
  find "$home" >/dev/null # warm the cache
  measure clean "$scan" "$home"
  measure du du -s "$home"
  measure find find "$home" -size +0c # a stat of every entry, as the scan makes
  echo
  echo "$title: $entries entries generated"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  echo "scan report: $("$scan" "$home")"
  printf '%-6s %10s %10s %10s %10s\n' tool seconds "peak MiB" "time/du" "time/find"
  for tool in clean du find; do
    printf '%-6s %10.3f %10.1f %10.2f %10.2f\n' "$tool" "${seconds[$tool]}" \
      "$(echo "${peak[$tool]}" | awk '{print $1 / 1024}')" \
      "$(echo "${seconds[$tool]} ${seconds[du]}" | awk '{print $1 / $2}')" \
      "$(echo "${seconds[$tool]} ${seconds[find]}" | awk '{print $1 / $2}')"
  done
  echo "target: $note"
}

home="$work/home"
table "synthetic home" "$home" "$("$generate" "$home")" "clean time/du at most 1.5"
shaped="$work/shaped"
table "home-shaped tree in a cache folder" "$shaped" "$("$generate" home "$shaped" "${FOLDERS:-20000}")" \
  "clean time/du at most 1.5"
for levels in 20000 40000; do
  for name in d dddddddd; do
    chain="$work/chain"
    entries=$("$generate" chain "$chain" "$levels" "$name")
    table "chain of $levels folders named \"$name\"" "$chain" "$entries" \
      "clean time/find at most 2; peak memory in step with the entries"
    rm -rf "$chain"
  done
done

# Last: the cleanup empties the caches of the synthetic home.
session=$("$build/bench/clean_scan/clean_scan_session" "$home")
echo
printf '%-22s %s\n' "controller session" "$session"
kept=$(echo "$session" | awk '{for (i = 1; i < NF; ++i) if ($i == "after_cleanup_kib") print $(i + 1)}')
printf '%-22s %.0f MB (target < 150)\n' "kept after cleanup" "$(echo "$kept" | awk '{print $1 / 1024}')"
