#!/usr/bin/env bash
# 1,000 runs of "quarnvel-launchctl print" on a regular and a varied state, beside /bin/true
# and systemctl --version, then startup scans of 200 and 2,000 agents beside systemctl
# list-unit-files, from a release build. Startup work refuses root: as root the measurement
# runs as "nobody" in a temporary folder of its own.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
build_release startup_tool startup_tool
command=("$build/bench/startup_tool/startup_tool" "$build/src/app/quarnvel-launchctl" "${1:-1000}")
if [ "$(id -u)" -eq 0 ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  chown nobody: "$work"
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups env -i PATH="$PATH" TMPDIR="$work" "${command[@]}"
else
  "${command[@]}"
fi
