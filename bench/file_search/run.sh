#!/usr/bin/env bash
# Find files beside `find TREE -iname '*TEXT*'` on the home-shaped and the realistic tree of
# bench/analyze_walk (about a million entries each, with links, sparse files, odd names and
# bytes that are no UTF-8; generated once under $BENCH_TMP, default /work/tmp, and kept). Both
# search the same text (TEXT, default Report-200: about a hundred hits, under the search's limit
# of 500, so both walk the whole tree), ROUNDS interleaved rounds (default 5), warm cache. Prints
# per tree the entries, the median wall seconds of find and of the search, their ratio, and the
# search's CPU time over its wall time; the target is a ratio of at most 0.5, and the exit status
# is 1 when a tree misses it.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
rounds=${ROUNDS:-5}
text=${TEXT:-Report-200}
workers=${WORKERS:-0}
mkdir -p "${BENCH_TMP:=/work/tmp}"
build_release file-search file_search analyze_walk
search="$build/bench/file_search/file_search"
base="$BENCH_TMP/analyze-walk"
"$build/bench/analyze_walk/analyze_walk" generate "$base"
trees="$base/QuarnvelAnalyzeFixture-00000000-0000-4000-8000-00000000BE0C/Users/current"

times=$(mktemp)
trap 'rm -f "$times"' EXIT
timed() { # command...: "wall cpu" seconds of one run
  /usr/bin/time -f '%e %U %S' -o "$times" "$@" >/dev/null 2>&1
  awk '{print $1, $2 + $3}' "$times"
}
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

failed=0
echo "text: ${text}, workers: ${workers} (0: the production count), rounds: $rounds"
echo "uptime: $(uptime)"
printf '%-12s %9s %6s %6s %8s %8s %7s %9s\n' tree entries "find" ours "find s" "ours s" ratio "CPU/wall"
for tree in home-shaped realistic; do
  path="$trees/$tree"
  entries=$(find "$path" -printf . | wc -c) # and warms the cache
  found=$(find "$path" -iname "*$text*" | wc -l)
  ours=$("$search" "$path" "$text" "$workers" | awk '{print $2}')
  find_wall= ours_wall= ours_ratio=
  for ((round = 0; round < rounds; ++round)); do
    read -r wall cpu < <(timed find "$path" -iname "*$text*")
    find_wall+="$wall "
    read -r wall cpu < <(timed "$search" "$path" "$text" "$workers")
    ours_wall+="$wall "
    ours_ratio+="$(awk -v c="$cpu" -v w="$wall" 'BEGIN {print (w > 0 ? c / w : 0)}') "
  done
  f=$(echo "$find_wall" | median)
  o=$(echo "$ours_wall" | median)
  r=$(echo "$ours_ratio" | median)
  ratio=$(awk -v o="$o" -v f="$f" 'BEGIN {printf "%.2f", o / f}')
  printf '%-12s %9d %6d %6d %8.2f %8.2f %7s %9.1f\n' "$tree" "$entries" "$found" "$ours" "$f" "$o" "$ratio" "$r"
  awk -v r="$ratio" 'BEGIN {exit !(r <= 0.5)}' || failed=1
done
exit "$failed"
