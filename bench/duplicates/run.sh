#!/usr/bin/env bash
# The duplicate finder beside jdupes, rmlint, rdfind and fdupes on the same warm generated tree
# (100,000 files and a few GB by default; FILES=... for a smaller one), then beside find and
# jdupes, rdfind and fdupes on a home-shaped tree with a deep chain in Documents (FOLDERS=20000
# folders, LEVELS=30000 levels by default). Pin it to compare core counts: taskset -c 0,1 run.sh.
# Builds a release tree,
# generates the files in a temporary folder under $BENCH_TMP (default /work/tmp), runs every
# tool once, checks that each one's groups equal ours (by file identity, so any link of a
# hard-linked file stands for it) and prints wall time and peak memory side by side. Last, the
# Trash names a removal plans for 1,000 and 10,000 files of one name, in an empty Trash and in
# one holding every numbered name of it, and the 1,000 moves that follow such a plan, in a
# regular and a home-shaped input, into each of those Trashes.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
files=${FILES:-100000}
mkdir -p "${BENCH_TMP:=/work/tmp}"
# GCC 12 warns falsely at -O3 in code that is clean at the test build's level: warnings stay warnings here.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target duplicates_bench duplicates_generate duplicates_planning duplicates_moves \
  >"$build/duplicates-build.log" 2>&1; then
  cat "$build/duplicates-build.log" >&2
  exit 1
fi
bench="$build/bench/duplicates/duplicates_bench"

work=$(mktemp -d -p "$BENCH_TMP" duplicates.XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
out="$work/out"
mkdir -p "$out"
echo "generating: $("$build/bench/duplicates/duplicates_generate" "$tree" "$files")"
sync # no write-back of the new tree while the tools run
find "$tree" -type f -print0 | xargs -0 cat >/dev/null # warm the cache

declare -A seconds memory verdict
run() { # name, output file, command...
  local name=$1 output=$2
  shift 2
  read -r seconds[$name] memory[$name] < <(cd "$out" && "$bench" measure "$output" "$@")
}
load=$(cut -d' ' -f1-3 /proc/loadavg)
run ours /dev/null "$bench" scan "$tree" "$out/ours.txt"
run jdupes "$out/jdupes.txt" jdupes -r -q "$tree"
run rmlint /dev/null rmlint --hidden --no-hardlinked --no-followlinks --algorithm=sha256 --types=duplicates \
  --output=fdupes:"$out/rmlint.txt" "$tree"
run rdfind /dev/null rdfind -outputname "$out/rdfind.txt" "$tree"
run fdupes "$out/fdupes.txt" fdupes -r -q "$tree"

verdict[ours]="-"
for tool in jdupes rmlint fdupes; do
  verdict[$tool]=$("$bench" compare "$out/ours.txt" "$out/$tool.txt" blocks || true)
done
verdict[rdfind]=$("$bench" compare "$out/ours.txt" "$out/rdfind.txt" rdfind || true)

echo "load average before the runs: $load on $(nproc) cores"
printf '%-8s %10s %12s %10s %10s  %s\n' tool seconds "peak MiB" "time/ours" "mem/jdupes" "groups"
for tool in ours jdupes rmlint rdfind fdupes; do
  printf '%-8s %10.2f %12.1f %10.2f %10.2f  %s\n' "$tool" "${seconds[$tool]}" \
    "$(echo "${memory[$tool]}" | awk '{print $1 / 1024}')" \
    "$(echo "${seconds[$tool]} ${seconds[ours]}" | awk '{print $1 / $2}')" \
    "$(echo "${memory[$tool]} ${memory[jdupes]}" | awk '{print $1 / $2}')" "${verdict[$tool]}"
done

# A home-shaped tree with a deep chain in Documents, beside find, which stats every entry as
# the listing does, jdupes, rdfind and fdupes; the best of three runs each, one of fdupes (its
# files all share their contents, so it takes long).
deep="$work/deep"
echo
echo "generating: $("$bench" home "$deep" "${FOLDERS:-20000}" "${LEVELS:-30000}")"
find "$deep" >/dev/null # warm the cache
best() { sort -n | head -1; }
load=$(cut -d' ' -f1-3 /proc/loadavg)
declare -A deepSeconds deepMemory
record() { # name
  deepSeconds[$1]+="${seconds[$1]}"$'\n'
  deepMemory[$1]+="${memory[$1]}"$'\n'
}
for _ in 1 2 3; do
  run ours "$out/ours-deep.log" "$bench" scan "$deep" "$out/ours-deep.txt"
  record ours
  run find /dev/null find "$deep" -type f -size +0c
  record find
  run jdupes "$out/jdupes-deep.txt" jdupes -r -q "$deep"
  record jdupes
  run rdfind /dev/null rdfind -outputname "$out/rdfind-deep.txt" "$deep"
  record rdfind
done
run fdupes "$out/fdupes-deep.txt" fdupes -r -q "$deep"
record fdupes
read -r listing descriptors skipped <"$out/ours-deep.log"
echo "load average before the runs: $load on $(nproc) cores"
printf '%-8s %10s %12s %10s %10s %10s  %s\n' tool seconds "peak MiB" "time/find" "time/ours" "mem/jdupes" groups
bestOf() { printf '%s' "${deepSeconds[$1]}" | best; }
leastOf() { printf '%s' "${deepMemory[$1]}" | best; }
for tool in ours find jdupes rdfind fdupes; do
  shown="-"
  case $tool in
    jdupes | fdupes) shown=$("$bench" compare "$out/ours-deep.txt" "$out/$tool-deep.txt" blocks || true) ;;
    rdfind) shown=$("$bench" compare "$out/ours-deep.txt" "$out/rdfind-deep.txt" rdfind || true) ;;
  esac
  printf '%-8s %10.2f %12.1f %10.2f %10.2f %10.2f  %s\n' "$tool" "$(bestOf $tool)" \
    "$(leastOf $tool | awk '{print $1 / 1024}')" \
    "$(echo "$(bestOf $tool) $(bestOf find)" | awk '{print $1 / $2}')" \
    "$(echo "$(bestOf $tool) $(bestOf ours)" | awk '{print $1 / $2}')" \
    "$(echo "$(leastOf $tool) $(leastOf jdupes)" | awk '{print $1 / $2}')" "$shown"
done
echo "ours: listing ${listing} s (at its last report), at most ${descriptors} descriptors open, ${skipped} paths skipped"
mkdir "$work/planning"
"$build/bench/duplicates/duplicates_planning" "$work/planning"
echo
"$build/bench/duplicates/duplicates_moves" "$work"
