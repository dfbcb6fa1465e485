#!/usr/bin/env bash
# Preflight plus extraction of a seeded archive (default 500 MiB, 20,000 entries) beside
# unzip -q, bsdtar -xf and 7z x, each into a fresh folder on the same file system, warm, in two
# shapes. Prints wall time, peak memory and the ratio to unzip.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
mib=${MIB:-500}
files=${FILES:-20000}
build_release update_zip update_zip
bench="$build/bench/update_zip/update_zip"
for tool in zip unzip bsdtar 7z; do
  command -v "$tool" >/dev/null || { echo "update_zip: $tool is missing; run scripts/setup" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/update_zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-8s %-7s %8s %8s %10s %12s %10s\n' shape tool entries MiB seconds "peak MiB" time/unzip
for shape in regular varied; do
  "$bench" generate "$work/tree-$shape" "$shape" "$mib" "$files"
  (cd "$work/tree-$shape" && zip -q -r -y "$work/$shape.zip" .)
  cat "$work/$shape.zip" >/dev/null # warm the cache
  size=$(stat -c %s "$work/$shape.zip" | awk '{print $1 / 1048576}')
  entries=$(zipinfo -1 "$work/$shape.zip" | wc -l)
  declare -A s kib
  for tool in ours unzip bsdtar 7z; do
    out="$work/out-$tool"
    rm -rf "$out" && mkdir -p "$out"
    case $tool in
      ours) cmd=("$bench" extract "$work/$shape.zip" "$out") ;;
      unzip) cmd=(unzip -q "$work/$shape.zip" -d "$out") ;;
      bsdtar) cmd=(bsdtar -xf "$work/$shape.zip" -C "$out") ;;
      7z) cmd=(7z x -bd -bso0 "-o$out" "$work/$shape.zip") ;;
    esac
    read -r s[$tool] kib[$tool] < <("$bench" measure /dev/null "${cmd[@]}")
    rm -rf "$out"
  done
  for tool in ours unzip bsdtar 7z; do
    printf '%-8s %-7s %8d %8.1f %10.3f %12.1f %10.2f\n' "$shape" "$tool" "$entries" "$size" "${s[$tool]}" \
      "$(echo "${kib[$tool]}" | awk '{print $1 / 1024}')" "$(echo "${s[$tool]} ${s[unzip]}" | awk '{print $1 / $2}')"
  done
  rm -rf "$work/tree-$shape" "$work/$shape.zip"
done
# The link graph alone: a deep, linked namespace costs per step what a plain one does, so its
# time grows with the steps it takes (at most 256 per entry), not with the square of its depth.
read -r plain linked ratio < <("$bench" graph "$files")
printf 'link graph, %d entries: plain %.3f s, deep and linked %.3f s (%.1fx)\n' "$files" "$plain" "$linked" "$ratio"
