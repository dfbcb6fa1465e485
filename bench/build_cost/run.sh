#!/usr/bin/env bash
# What a cold build costs: builds a fresh copy of the tree in a temporary folder with ccache
# off, prints wall time and user and system CPU, the largest objects, precompiled headers and
# headers, then rebuilds after touching one engine header.
# Usage: bench/build_cost/run.sh [release|test] [jobs] [target...]   (KEEP=1 keeps the temporary
# folder; CMAKE_ARGS adds configure options, e.g. -DQUARNVEL_UNITY=OFF for the file-by-file figure)
# No pipefail: the reports below cut long listings short with head.
set -eu

repo=$(cd "$(dirname "$0")/../.." && pwd)
kind=${1:-test}
jobs=${2:-$(nproc)}
targets=("${@:3}")
case $kind in
  release) config=(-DCMAKE_BUILD_TYPE=Release -DQUARNVEL_WERROR=OFF) ;;
  test) config=(-DCMAKE_BUILD_TYPE=Debug -DQUARNVEL_SANITIZE=ON -DQUARNVEL_BENCH=ON) ;;
  *) echo "usage: $0 [release|test] [jobs]" >&2; exit 2 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/quarnvel-build-cost.XXXXXX")
if [[ -z "${KEEP:-}" ]]; then
  trap 'rm -rf "$work"' EXIT
fi
# The tracked files and new ones not ignored: what a fresh clone of this tree would hold.
git -C "$repo" ls-files -z --cached --others --exclude-standard \
  | (cd "$repo" && xargs -0 tar -cf - --no-recursion 2>/dev/null) | tar -xf - -C "$work"
src=$work
build=$work/build
export CCACHE_DISABLE=1

# shellcheck disable=SC2086 # CMAKE_ARGS is a list of options
cmake -S "$src" -B "$build" -G Ninja "${config[@]}" ${CMAKE_ARGS:-} >/dev/null
target_args=()
((${#targets[@]})) && target_args=(--target "${targets[@]}")

# One line per build: seconds of wall time, user CPU and system CPU, and the peak memory of
# the largest single process in kB.
timed() {
  local name=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/$name.time" "$@" >"$work/$name.log" 2>&1 \
    || { tail -40 "$work/$name.log" >&2; exit 1; }
}
timed cold cmake --build "$build" --parallel "$jobs" "${target_args[@]}"
cold_steps=$(awk 'NR > 1' "$build/.ninja_log" | wc -l)

minutes() { awk -v s="$1" 'BEGIN { printf "%.1f", s / 60 }'; }
read -r wall user sys peak <"$work/cold.time"

echo "== Cold $kind build${targets[*]:+ of ${targets[*]}}, -j$jobs, ccache off, ${CMAKE_ARGS:-default options}: $cold_steps steps"
printf '%-28s %10s\n' "wall (min)" "$(minutes "$wall")" "user CPU (min)" "$(minutes "$user")" \
  "system CPU (min)" "$(minutes "$sys")" "CPU total (min)" "$(minutes "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")" \
  "largest process (MB)" "$((peak / 1024))" \
  "warnings" "$(grep -c 'warning:' "$work/cold.log" || true)" \
  "build folder (MB)" "$(du -sm "$build" | cut -f1)" \
  "precompiled headers" "$(find "$build" -name '*.gch' | wc -l)" \
  "precompiled total (MB)" "$(find "$build" -name '*.gch' -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s / 1048576 }')"

echo
echo "== Largest precompiled headers (MB)"
find "$build" -name '*.gch' -printf '%s %P\n' | sort -nr | head -5 | awk '{ printf "%8.1f  %s\n", $1 / 1048576, $2 }'
echo
echo "== Largest objects (MB)"
find "$build" -name '*.o' -printf '%s %P\n' | sort -nr | head -10 | awk '{ printf "%8.1f  %s\n", $1 / 1048576, $2 }'
echo
echo "== Slowest steps (s, wall on a shared machine)"
awk 'NR > 1 { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' "$build/.ninja_log" | sort -nr | head -10
echo
# A header's weight: how many compiled files read it, times its size.
echo "== Heaviest headers (files reading it x kB)"
ninja -C "$build" -t deps 2>/dev/null | awk '
  /^[^ ].*: #deps/ { next }
  /^    / { sub(/^ +/, ""); if ($0 ~ /\.(h|hpp|hh|tcc)$/ || $0 !~ /\./) count[$0]++ }
  END { for (h in count) print count[h], h }' \
  | while read -r n header; do
      if [[ -f "$header" ]]; then
        echo "$((n * $(stat -c %s "$header") / 1024)) $n $header"
      fi
    done | sort -nr | head -10 | awk '{ printf "%10d  %5d  %s\n", $1, $2, $3 }'

# The warm rebuild after an edit to a header most engine files read.
header=$src/src/clean/engine/CleanItem.h
[[ -f "$header" ]] || header=$(ls "$src"/src/clean/engine/*.h | head -1)
touch "$header"
timed warm cmake --build "$build" --parallel "$jobs" "${target_args[@]}"
# Counted from the build's own progress lines: a dry run stops at the glob check the touch sets off.
warm_steps=$(grep -o '^\[[0-9]*/[0-9]*\]' "$work/warm.log" | tail -1 | tr -d '[]' | cut -d/ -f2)
read -r wall user sys peak <"$work/warm.time"
echo
echo "== Warm rebuild after touching ${header#"$src"/}: $warm_steps steps"
printf '%-28s %10s\n' "wall (s)" "$wall" "user CPU (s)" "$user" "system CPU (s)" "$sys"
[[ -n "${KEEP:-}" ]] && echo "kept: $work"
exit 0
