#!/usr/bin/env bash
# The Clean scan beside `du -s` and `find` on the same warm homes: the synthetic home (about
# 300,000 entries), a Linux desktop home (CACHE_ENTRIES=1000000 entries in ~/.cache, beside
# `find ~/.cache -printf '%s\n'`), a home-shaped tree in a cache folder (FOLDERS=20000 folders by default) and
# a chain of 20,000 and 40,000 folders with a file at every level, once with one-character and
# once with eight-character folder names. Builds a release tree, generates each home in a
# temporary folder under $BENCH_TMP (default /work/tmp), runs each tool three times and prints
# the best wall time, its ratio to du and find, and the peak memory of each run's process.
# Last, the Clean controller scans a Linux desktop home as large as the synthetic one and moves
# everything recommended to the Trash, as the application does, and the memory the session
# keeps afterwards is printed.
# Each target is printed as met or not; the exit status is 1 when one is not.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
mkdir -p "${BENCH_TMP:=/work/tmp}"
build_release clean_scan clean_scan clean_scan_generate clean_scan_session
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

failed=0
verdict() { # what, value, limit: met when the value is at most the limit
  local state=met
  if ! awk -v value="$2" -v limit="$3" 'BEGIN { exit !(value <= limit) }'; then
    state="NOT MET"
    failed=$((failed + 1))
  fi
  printf 'target: %s %.2f, at most %s: %s\n' "$1" "$2" "$3" "$state"
}

table() { # title, home, entries generated, peer tool, the most clean's time may be of the peer's
  local title=$1 home=$2 entries=$3 peer=$4 limit=$5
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
  verdict "clean time/$peer" "$(echo "${seconds[clean]} ${seconds[$peer]}" | awk '{print $1 / $2}')" "$limit"
}

home="$work/home"
table "synthetic home" "$home" "$("$generate" "$home")" du 1.5
# A Linux desktop home with a million entries in ~/.cache, scanned where Linux keeps the
# catalogue's places, beside find printing the size of every entry there.
linux="$work/linux"
entries=$("$generate" linux "$linux" "${CACHE_ENTRIES:-1000000}")
find "$linux/.cache" >/dev/null
measure clean "$scan" "$linux" linux
measure find find "$linux/.cache" -printf '%s\n'
echo
echo "Linux desktop home: $entries entries in ~/.cache"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "scan report: $("$scan" "$linux" linux)"
printf '%-6s %10s %10s %10s\n' tool seconds "peak MiB" "time/find"
for tool in clean find; do
  printf '%-6s %10.3f %10.1f %10.2f\n' "$tool" "${seconds[$tool]}" \
    "$(echo "${peak[$tool]}" | awk '{print $1 / 1024}')" \
    "$(echo "${seconds[$tool]} ${seconds[find]}" | awk '{print $1 / $2}')"
done
verdict "clean time/find on the Linux home" "$(echo "${seconds[clean]} ${seconds[find]}" | awk '{print $1 / $2}')" 1.0
verdict "clean peak MB per million entries" \
  "$(echo "${peak[clean]} $entries" | awk '{print $1 / 1024 * 1000000 / $2}')" 50
rm -rf "$linux"
shaped="$work/shaped"
table "home-shaped tree in a cache folder" "$shaped" "$("$generate" home "$shaped" "${FOLDERS:-20000}")" du 1.5
# The scan keeps a name and a parent per entry: its memory grows with the entries, never with
# the depth times the entries, and a longer name adds only its own bytes.
declare -A chainPeak
for levels in 20000 40000; do
  for name in d dddddddd; do
    chain="$work/chain"
    entries=$("$generate" chain "$chain" "$levels" "$name")
    table "chain of $levels folders named \"$name\"" "$chain" "$entries" find 2
    chainPeak[$levels $name]=${peak[clean]}
    verdict "clean peak bytes per entry" "$(echo "${peak[clean]} $entries" | awk '{print $1 * 1024 / $2}')" 1024
    rm -rf "$chain"
  done
done
echo
for name in d dddddddd; do
  verdict "clean peak memory 40000/20000 levels named \"$name\"" \
    "$(echo "${chainPeak[40000 $name]} ${chainPeak[20000 $name]}" | awk '{print $1 / $2}')" 2.2
done
for levels in 20000 40000; do
  verdict "clean peak memory names \"dddddddd\"/\"d\" at $levels levels" \
    "$(echo "${chainPeak[$levels dddddddd]} ${chainPeak[$levels d]}" | awk '{print $1 / $2}')" 1.5
done

# Last: the cleanup empties the caches of a Linux desktop home as large as the synthetic
# one, where the controller looks.
sessionHome="$work/session"
"$generate" linux "$sessionHome" 300000 >/dev/null
session=$("$build/bench/clean_scan/clean_scan_session" "$sessionHome")
echo
printf '%-22s %s\n' "controller session" "$session"
kept=$(echo "$session" | awk '{for (i = 1; i < NF; ++i) if ($i == "after_cleanup_kib") print $(i + 1)}')
removed=$(echo "$session" | awk '{for (i = 1; i < NF; ++i) if ($i == "removed") print $(i + 1)}')
printf '%-22s %.0f MB\n' "kept after cleanup" "$(echo "$kept" | awk '{print $1 / 1024}')"
if ((removed > 0)); then
  verdict "MB kept after cleanup" "$(echo "$kept" | awk '{print $1 / 1024}')" 150
else
  # Clean moves nothing of root's, so run as root the cleanup measures no removal.
  echo "target: MB kept after cleanup: not measured, the cleanup moved nothing (run as a user other than root)"
fi
echo
echo "targets not met: $failed"
((failed == 0))
