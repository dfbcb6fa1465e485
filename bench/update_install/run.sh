#!/usr/bin/env bash
# The direct installer on a generated bundle (default 2048 MiB, 50,000 files), warm, in two shapes:
# our tree copy beside cp -a, our artefact digest beside sha256sum (over a tar of the bundle), our
# verified prune beside rm -rf of an identical copy. Prints the median of ROUNDS runs and the ratio.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
mib=${MIB:-2048}
files=${FILES:-50000}
rounds=${ROUNDS:-3}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target update_install update_zip >"$build/update_install-build.log" 2>&1; then
  cat "$build/update_install-build.log" >&2
  exit 1
fi
bench="$build/bench/update_install/update_install"
generator="$build/bench/update_zip/update_zip"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/update_install.XXXXXX")
trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
seconds() { local t0; t0=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) $t0" | awk '{print $1 - $2}'; }
# Every job starts with the page cache written back, so no job pays for the previous one's writes.
settled() { sync; "$@"; }

echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-8s %-10s %-10s %10s %10s %8s\n' shape job tool seconds reference ratio
for shape in regular varied; do
  "$generator" generate "$work/Viewer.app" "$shape" "$mib" "$files"
  tar -cf "$work/artifact.tar" -C "$work" Viewer.app
  cat "$work/artifact.tar" >/dev/null
  declare -A runs=()
  for ((r = 0; r < rounds; r++)); do
    runs[copy-ours]+="$(settled "$bench" copy "$work/Viewer.app" "$work/ours.app")"$'\n'
    runs[copy-cp]+="$(settled seconds cp -a "$work/Viewer.app" "$work/cp.app")"$'\n'
    runs[digest-ours]+="$(settled "$bench" digest "$work/artifact.tar" | cut -d' ' -f1)"$'\n'
    runs[digest-sha256sum]+="$(settled seconds sha256sum "$work/artifact.tar")"$'\n'
    runs[prune-ours]+="$(settled "$bench" prune "$work/ours.app")"$'\n'
    runs[prune-rm]+="$(settled seconds rm -rf "$work/cp.app")"$'\n'
  done
  for pair in copy:cp digest:sha256sum prune:rm; do
    job=${pair%%:*} tool=${pair##*:}
    ours=$(printf '%s' "${runs[$job-ours]}" | median)
    theirs=$(printf '%s' "${runs[$job-$tool]}" | median)
    printf '%-8s %-10s %-10s %10.3f %10.3f %8.2f\n' "$shape" "$job" "ours/$tool" "$ours" "$theirs" \
      "$(echo "$ours $theirs" | awk '{print $1 / $2}')"
  done
  rm -rf "$work/Viewer.app" "$work/artifact.tar"
done
