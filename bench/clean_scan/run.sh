#!/usr/bin/env bash
# The Clean scan beside `du -s` on the same warm synthetic home (about 300,000 entries):
# builds a release tree, generates the home in a temporary folder, runs each three times
# and prints the best wall time of each, the ratio, the scan's rate and peak memory. Last,
# the Clean controller scans the home and moves everything recommended to the Trash, as
# the application does, and the memory the session keeps afterwards is printed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
# GCC 12 warns falsely at -O3 in code that is clean at the test build's level: warnings stay warnings here.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --target clean_scan clean_scan_generate clean_scan_session \
  >"$build/clean_scan-build.log" 2>&1; then
  cat "$build/clean_scan-build.log" >&2
  exit 1
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
entries=$("$build/bench/clean_scan/clean_scan_generate" "$home")

now() { date +%s.%N; }
best() { # best wall time of three runs of the command
  local best=
  for _ in 1 2 3; do
    local start end
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    best=$(echo "$start $end ${best:-}" | awk '{t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3}')
  done
  echo "$best"
}

du -s "$home" >/dev/null # warm the cache
du_seconds=$(best du -s "$home")
scan_seconds=$(best "$build/bench/clean_scan/clean_scan" "$home")
report=$("$build/bench/clean_scan/clean_scan" "$home")

printf '%-22s %s\n' "generated entries" "$entries"
printf '%-22s %s\n' "scan report" "$report"
printf '%-22s %.3f s\n' "du -s" "$du_seconds"
printf '%-22s %.3f s\n' "clean scan" "$scan_seconds"
printf '%-22s %.2f (target <= 1.5)\n' "scan / du" "$(echo "$scan_seconds $du_seconds" | awk '{print $1 / $2}')"

# Last: the cleanup empties the caches of the home.
session=$("$build/bench/clean_scan/clean_scan_session" "$home")
printf '%-22s %s\n' "controller session" "$session"
kept=$(echo "$session" | awk '{for (i = 1; i < NF; ++i) if ($i == "after_cleanup_kib") print $(i + 1)}')
printf '%-22s %.0f MB (target < 150)\n' "kept after cleanup" "$(echo "$kept" | awk '{print $1 / 1024}')"
