#!/usr/bin/env bash
# The whole AI scan of two seeded homes beside du -s, sha256sum, sqlite3, pgrep and git status,
# in one run. Builds a release tree and prints the tables. The scan refuses the root account,
# so as root it runs as nobody in a folder of its own.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
build_release ai_scan ai_scan

echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
work=$(mktemp -d /var/tmp/ai_scan.XXXXXX)
trap 'rm -rf "$work"; echo "load average after the runs: $(cut -d" " -f1-3 /proc/loadavg)"' EXIT
if [[ $(id -u) -eq 0 ]]; then
  chown nobody: "$work"
  chmod 0700 "$work"
  setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work" "$build/bench/ai_scan/ai_scan" "$work"
else
  "$build/bench/ai_scan/ai_scan" "$work"
fi
