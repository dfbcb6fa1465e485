#!/usr/bin/env bash
# 300 applications with a feed each, every feed answering after 50 ms, in two shapes: our
# check beside xargs -P 4 curl. Release build; Apps work refuses root, so as root the
# benchmark runs as nobody.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
build_release update_check update_check
for tool in curl openssl xargs; do
  command -v "$tool" >/dev/null || { echo "update_check: $tool is missing; run scripts/setup" >&2; exit 1; }
done
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ $(id -u) -eq 0 ]]; then
  chown nobody: "$work"
  runuser -u nobody -- env TMPDIR="$work" "$build/bench/update_check/update_check" "$work" "${ROUNDS:-3}"
else
  "$build/bench/update_check/update_check" "$work" "${ROUNDS:-3}"
fi
