#!/usr/bin/env bash
# The duplicate finder beside its peers on three warm generated trees, pinned to each core set in
# CORES (taskset lists, "all" for no pinning; default "0-7 0,1 all"), RUNS rounds (default 3)
# that interleave core sets and tools, medians shown and the load printed before each step:
#   files  100,000 files and a few GB (FILES=... for fewer), beside jdupes, rmlint, rdfind, fdupes
#   deep   a home-shaped tree with a chain of LEVELS=30000 levels in Documents (FOLDERS=20000
#          folders), beside find (which stats every entry as the listing does), jdupes, rdfind and
#          fdupes (once a core set: its files all share their contents, so it takes long)
#   chain  a chain of CHAIN=40000 levels with one identical file at every level, beside find
#          listing every path ("walk"); both write their paths to /dev/null
# Builds a release tree, generates the trees in a temporary folder under $BENCH_TMP (default
# /work/tmp) and checks that each tool's groups equal ours (by file identity, so any link of a
# hard-linked file stands for it). Last, the Trash names a removal plans for 1,000 and 10,000
# files of one name, in an empty Trash and in one holding every numbered name of it, and the
# 1,000 moves that follow such a plan, in a regular and a home-shaped input, into each of those
# Trashes.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
files=${FILES:-100000}
runs=${RUNS:-3}
read -r -a coreSets <<<"${CORES:-0-7 0,1 all}"
mkdir -p "${BENCH_TMP:=/work/tmp}"
build_release duplicates duplicates_bench duplicates_generate duplicates_planning duplicates_moves clean_scan_generate
bench="$build/bench/duplicates/duplicates_bench"

work=$(mktemp -d -p "$BENCH_TMP" duplicates.XXXXXX)
trap 'rm -rf "$work"' EXIT
out="$work/out"
mkdir -p "$out"
echo "files: $("$build/bench/duplicates/duplicates_generate" "$work/files" "$files")"
echo "deep: $("$bench" home "$work/deep" "${FOLDERS:-20000}" "${LEVELS:-30000}")"
echo "chain: $("$build/bench/clean_scan/clean_scan_generate" chain "$work/chain" "${CHAIN:-40000}" d) entries"
sync # no write-back of the new trees while the tools run
find "$work/files" -type f -print0 | xargs -0 cat >/dev/null # warm the cache
find "$work/deep" "$work/chain" >/dev/null

# The command of a tool on a tree, and the file its groups go to (/dev/null for none); walk is
# find listing every path.
toolCommand() { # tool, tree
  local root="$work/$2" groups="$out/$1-$2.txt"
  case $1 in
    ours) output=/dev/null cmd=("$bench" scan "$root" "$([ "$2" = chain ] && echo /dev/null || echo "$groups")") ;;
    jdupes) output=$groups cmd=(jdupes -r -q "$root") ;;
    fdupes) output=$groups cmd=(fdupes -r -q "$root") ;;
    rdfind) output=/dev/null cmd=(rdfind -outputname "$groups" "$root") ;;
    rmlint) output=/dev/null cmd=(rmlint --hidden --no-hardlinked --no-followlinks --algorithm=sha256
      --types=duplicates --output=fdupes:"$groups" "$root") ;;
    find) output=/dev/null cmd=(find "$root" -type f -size +0c) ;;
    walk) output=/dev/null cmd=(find "$root") ;;
  esac
}
pinned() { # core set, command...
  local cores=$1
  shift
  if [ "$cores" = all ]; then "$@"; else taskset -c "$cores" "$@"; fi
}
median() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
verdict() { # tool, tree
  case $1 in
    jdupes | fdupes | rmlint) "$bench" compare "$out/ours-$2.txt" "$out/$1-$2.txt" blocks || true ;;
    rdfind) "$bench" compare "$out/ours-$2.txt" "$out/rdfind-$2.txt" rdfind || true ;;
    *) echo "-" ;;
  esac
}

# Every tool on every core set RUNS times, interleaved, so the load of a shared machine falls
# on each alike; then the medians beside ours and jdupes, a table a core set.
compareOn() { # tree, tools run once a core set, tools...
  local tree=$1 once=$2
  shift 2
  local -A seconds memory
  for round in $(seq "$runs"); do
    for cores in "${coreSets[@]}"; do
      echo "$tree on cores $cores, round $round: $(uptime)"
      for tool in "$@"; do
        [[ " $once " == *" $tool "* && $round -gt 1 ]] && continue
        toolCommand "$tool" "$tree"
        read -r s m < <(cd "$out" && pinned "$cores" "$bench" measure "$output" "${cmd[@]}")
        seconds[$cores/$tool]+="$s"$'\n'
        memory[$cores/$tool]+="$m"$'\n'
      done
    done
  done
  for cores in "${coreSets[@]}"; do
    local ours jdupes
    ours=$(printf '%s' "${seconds[$cores/ours]}" | median)
    jdupes=$(printf '%s' "${memory[$cores/jdupes]:-${memory[$cores/ours]}}" | median)
    echo "$tree on cores $cores"
    printf '%-8s %10s %12s %10s %10s  %s\n' tool seconds "peak MiB" "time/ours" "mem/jdupes" groups
    for tool in "$@"; do
      local s m
      s=$(printf '%s' "${seconds[$cores/$tool]}" | median)
      m=$(printf '%s' "${memory[$cores/$tool]}" | median)
      printf '%-8s %10.2f %12.1f %10.2f %10.2f  %s\n' "$tool" "$s" "$(echo "$m" | awk '{print $1 / 1024}')" \
        "$(echo "$s $ours" | awk '{print $1 / $2}')" "$(echo "$m $jdupes" | awk '{print $1 / $2}')" \
        "$(verdict "$tool" "$tree")"
    done
    echo
  done
}

compareOn files "" ours jdupes rmlint rdfind fdupes
compareOn deep fdupes ours find jdupes rdfind fdupes
compareOn chain "" ours walk

mkdir "$work/planning"
"$build/bench/duplicates/duplicates_planning" "$work/planning"
echo
"$build/bench/duplicates/duplicates_moves" "$work"
