#!/usr/bin/env bash
# The tree walk counting entries, in order and in the pool of 8 workers, beside `find DIR
# -printf ''` on a chain of 40,000 folders (a file at every level) and on a wide home-shaped
# tree (FOLDERS=100000 folders by default), and on the wide tree beside the bare walk of 8
# threads (bench/analyze_walk). Builds a release tree, generates both trees under $BENCH_TMP
# (default /work/tmp), runs every tool ROUNDS times (default 5), interleaved, and prints the
# median wall time and the largest peak memory (ru_maxrss) of each, with the machine's load.
# Each target is printed as met or not; the exit status is 1 when one is not.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
mkdir -p "${BENCH_TMP:=/work/tmp}"
build_release tree_walk tree_walk clean_scan_generate analyze_walk
walk="$build/bench/tree_walk/tree_walk"
generate="$build/bench/clean_scan/clean_scan_generate"
analyze="$build/bench/analyze_walk/analyze_walk"
rounds=${ROUNDS:-5}

work=$(mktemp -d -p "$BENCH_TMP" tree-walk.XXXXXX)
trap 'rm -rf "$work"' EXIT
chain="$work/chain"
"$generate" chain "$chain" 40000 d >/dev/null
# Where the bare walk looks for a tree it is named.
base="$work/analyze"
wide="$base/QuarnvelAnalyzeFixture-00000000-0000-4000-8000-00000000BE0C/Users/current/home-shaped"
"$generate" home "$wide" "${FOLDERS:-100000}" >/dev/null

failed=0
verdict() { # what, value, limit: met when the value is at most the limit
  local state=met
  if ! awk -v value="$2" -v limit="$3" 'BEGIN { exit !(value <= limit) }'; then
    state="NOT MET"
    failed=$((failed + 1))
  fi
  printf 'target: %s %.2f, at most %s: %s\n' "$1" "$2" "$3" "$state"
}

run() { # tool, tree: "seconds peak_kib" of one run
  case $1 in
  find) "$generate" measure /dev/null find "$2" -printf '' ;;
  sequential) "$generate" measure /dev/null "$walk" sequential "$2" ;;
  pool) "$generate" measure /dev/null "$walk" pool "$2" ;;
  bare) "$generate" measure /dev/null "$analyze" bare "$base" home-shaped ;;
  esac
}

declare -A times peak
table() { # title, tree, tools...: every tool once a round, in turn
  local title=$1 tree=$2 round tool time kib
  shift 2
  find "$tree" -printf '' # warm the cache
  for tool in "$@"; do
    times[$tool]=
    peak[$tool]=0
  done
  for ((round = 0; round < rounds; ++round)); do
    for tool in "$@"; do
      read -r time kib < <(run "$tool" "$tree")
      times[$tool]+="$time "
      ((kib > peak[$tool])) && peak[$tool]=$kib
    done
  done
  echo
  echo "$title: $("$walk" sequential "$tree")"
  echo "uptime: $(uptime)"
  printf '%-12s %10s %10s\n' tool "median s" "peak MiB"
  for tool in "$@"; do
    times[$tool]=$(echo "${times[$tool]}" | tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
    printf '%-12s %10.3f %10.1f\n' "$tool" "${times[$tool]}" "$(echo "${peak[$tool]}" | awk '{print $1 / 1024}')"
  done
}
ratio() { echo "${times[$1]} ${times[$2]}" | awk '{print $1 / $2}'; }
mib() { echo "${peak[$1]}" | awk '{print $1 / 1024}'; }

table "chain of 40,000 folders" "$chain" find sequential pool
verdict "chain sequential time/find" "$(ratio sequential find)" 1.5
verdict "chain pool time/find" "$(ratio pool find)" 1.5
verdict "chain sequential peak MiB" "$(mib sequential)" 100
verdict "chain pool peak MiB" "$(mib pool)" 100

table "wide home-shaped tree" "$wide" find sequential pool bare
verdict "wide pool time/bare walk" "$(ratio pool bare)" 1.3
echo
echo "targets not met: $failed"
((failed == 0))
