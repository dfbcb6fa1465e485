#!/usr/bin/env bash
# The direct installer on a generated bundle (default 2048 MiB, 50,000 files), warm, in two shapes:
# our tree copy beside cp -a, our artefact digest beside sha256sum (over a tar of the bundle), our
# verified prune beside rm -rf of an identical copy. Prints the median of ROUNDS runs and the ratio
# (the single rounds on standard error); then the stop of a running Homebrew query beside kill and wait.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
mib=${MIB:-2048}
files=${FILES:-50000}
rounds=${ROUNDS:-3}
build_release update_install update_install update_zip
bench="$build/bench/update_install/update_install"
generator="$build/bench/update_zip/update_zip"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/update_install.XXXXXX")
trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
seconds() { local t0; t0=$(date +%s.%N); "$@" >/dev/null; echo "$(date +%s.%N) $t0" | awk '{print $1 - $2}'; }
# Every job starts with the page cache written back, so no job pays for the previous one's writes.
settled() { sync; "$@"; }

echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores, $rounds rounds"
printf '%-8s %-10s %-14s %10s %10s %8s\n' shape job tool seconds reference ratio
# One loop per figure, so no figure runs beside another's leftovers; what each round needs (a fresh
# target, a tree to remove) is made before its timer starts.
timed() { # name prepare command...
  local name=$1 prepare=$2
  shift 2
  for ((r = 0; r < rounds; r++)); do
    eval "$prepare"
    runs[$name]+="$(settled "$@")"$'\n'
  done
}
for shape in regular varied; do
  "$generator" generate "$work/Viewer.app" "$shape" "$mib" "$files"
  tar -cf "$work/artifact.tar" -C "$work" Viewer.app
  cat "$work/artifact.tar" >/dev/null
  declare -A runs=()
  timed copy-ours 'rm -rf "$work/out.app"' "$bench" copy "$work/Viewer.app" "$work/out.app"
  timed copy-cp 'rm -rf "$work/out.app"' seconds cp -a "$work/Viewer.app" "$work/out.app"
  rm -rf "$work/out.app"
  timed digest-ours : sh -c '"$0" digest "$1" | cut -d" " -f1' "$bench" "$work/artifact.tar"
  timed digest-sha256sum : seconds sha256sum "$work/artifact.tar"
  timed prune-ours 'cp -a "$work/Viewer.app" "$work/out.app"' "$bench" prune "$work/out.app"
  timed prune-rm 'cp -a "$work/Viewer.app" "$work/out.app"' seconds rm -rf "$work/out.app"
  for pair in copy:cp digest:sha256sum prune:rm; do
    job=${pair%%:*} tool=${pair##*:}
    ours=$(printf '%s' "${runs[$job-ours]}" | median)
    theirs=$(printf '%s' "${runs[$job-$tool]}" | median)
    printf '%-8s %-10s %-14s %10.3f %10.3f %8.2f\n' "$shape" "$job" "ours/$tool" "$ours" "$theirs" \
      "$(echo "$ours $theirs" | awk '{print $1 / $2}')"
    printf '%-8s %-10s rounds ours: %s; %s: %s\n' "$shape" "$job" "$(printf '%s' "${runs[$job-ours]}" | tr '\n' ' ')" \
      "$tool" "$(printf '%s' "${runs[$job-$tool]}" | tr '\n' ' ')" >&2
  done
  unset runs
  rm -rf "$work/Viewer.app" "$work/artifact.tar"
done
# The stop of a Homebrew query blocked in its tool, from the request to the return, beside a
# shell's kill and wait of the same kind of child.
cancel_ours='' cancel_kill=''
for ((r = 0; r < rounds; r++)); do
  rm -rf "$work/cancel" && mkdir "$work/cancel"
  cancel_ours+="$("$bench" cancel "$work/cancel")"$'\n'
  cancel_kill+="$(sh -c 'sleep 60 & p=$!; t0=$(date +%s.%N); kill -TERM $p; wait $p; echo "$(date +%s.%N) $t0"' \
    2>/dev/null | awk '{print $1 - $2}')"$'\n'
done
ours=$(printf '%s' "$cancel_ours" | median)
theirs=$(printf '%s' "$cancel_kill" | median)
printf '%-8s %-10s %-14s %10.3f %10.3f %8.2f\n' query cancel ours/kill "$ours" "$theirs" \
  "$(echo "$ours $theirs" | awk '{print $1 / $2}')"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
