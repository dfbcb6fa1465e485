#!/usr/bin/env bash
# The cask catalogue reader beside jq on the same generated 30 MiB catalogue, in two shapes
# (uniform small casks, and the public catalogue's mix). Builds a release tree, generates the
# files in a temporary folder and prints wall time and peak memory side by side.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
mib=${MIB:-30}
build_release update_catalog update_catalog
bench="$build/bench/update_catalog/update_catalog"
command -v jq >/dev/null || { echo "update_catalog: jq is missing; run scripts/setup" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-8s %-6s %10s %10s %12s %10s\n' shape tool MiB seconds "peak MiB" time/jq
for shape in regular varied; do
  file="$work/$shape.json"
  "$bench" generate "$file" "$shape" "$mib"
  cat "$file" >/dev/null # warm the cache
  size=$(stat -c %s "$file" | awk '{print $1 / 1048576}')
  read -r ours_s ours_kib < <("$bench" measure /dev/null "$bench" parse "$file")
  read -r jq_s jq_kib < <("$bench" measure /dev/null jq length "$file")
  for tool in ours jq; do
    s=${tool}_s kib=${tool}_kib
    printf '%-8s %-6s %10.1f %10.3f %12.1f %10.2f\n' "$shape" "$tool" "$size" "${!s}" \
      "$(echo "${!kib}" | awk '{print $1 / 1024}')" "$(echo "${!s} $jq_s" | awk '{print $1 / $2}')"
  done
done
