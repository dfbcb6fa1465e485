#!/usr/bin/env bash
# The duplicate finder beside jdupes, rmlint, rdfind and fdupes on the same warm generated tree
# (100,000 files and a few GB by default; FILES=... for a smaller one), then beside find and
# fdupes on a home-shaped tree with a deep chain in Documents (FOLDERS=20000 folders,
# LEVELS=30000 levels by default). Builds a release tree,
# generates the files in a temporary folder under $BENCH_TMP (default /work/tmp), runs every
# tool once, checks that each one's groups equal ours (by file identity, so any link of a
# hard-linked file stands for it) and prints wall time and peak memory side by side.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
files=${FILES:-100000}
mkdir -p "${BENCH_TMP:=/work/tmp}"
# GCC 12 warns falsely at -O3 in code that is clean at the test build's level: warnings stay warnings here.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target duplicates_bench duplicates_generate \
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
# the listing does, and fdupes; the best of three runs each, one of fdupes (its files all share
# their contents, so it takes long).
deep="$work/deep"
echo
echo "generating: $("$bench" home "$deep" "${FOLDERS:-20000}" "${LEVELS:-30000}")"
find "$deep" >/dev/null # warm the cache
best() { sort -n | head -1; }
load=$(cut -d' ' -f1-3 /proc/loadavg)
declare -A deepSeconds
for _ in 1 2 3; do
  run ours "$out/ours-deep.log" "$bench" scan "$deep" "$out/ours-deep.txt"
  deepSeconds[ours]+="${seconds[ours]}"$'\n'
  run find /dev/null find "$deep" -type f -size +0c
  deepSeconds[find]+="${seconds[find]}"$'\n'
done
run fdupes "$out/fdupes-deep.txt" fdupes -r -q "$deep"
deepSeconds[fdupes]="${seconds[fdupes]}"
read -r listing descriptors skipped <"$out/ours-deep.log"
echo "load average before the runs: $load on $(nproc) cores"
printf '%-8s %10s %10s  %s\n' tool seconds "time/find" groups
for tool in ours find fdupes; do
  time=$(printf '%s' "${deepSeconds[$tool]}" | best)
  shown="-"
  [[ $tool == fdupes ]] && shown=$("$bench" compare "$out/ours-deep.txt" "$out/fdupes-deep.txt" blocks || true)
  printf '%-8s %10.2f %10.2f  %s\n' "$tool" "$time" \
    "$(echo "$time $(printf '%s' "${deepSeconds[find]}" | best)" | awk '{print $1 / $2}')" "$shown"
done
echo "ours: listing ${listing} s (at its last report), at most ${descriptors} descriptors open, ${skipped} paths skipped"
