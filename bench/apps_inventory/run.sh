#!/usr/bin/env bash
# The Apps inventory of 300 bundles beside du -s, and of Linux desktops beside dpkg-query -W
# and flatpak list: builds a release tree, generates the fixtures in a temporary folder and
# prints the timings. Apps work refuses root, so as
# root the benchmark runs as the user named by QUARNVEL_BENCH_USER.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
build_release apps_inventory apps_inventory apps_inventory_linux

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ $(id -u) -eq 0 ]]; then
  user=${QUARNVEL_BENCH_USER:?as root, set QUARNVEL_BENCH_USER to an ordinary account}
  chown "$user:" "$work"
  run=(runuser -u "$user" --)
else
  run=()
fi
"${run[@]}" "$build/bench/apps_inventory/apps_inventory" "$work/data"
"${run[@]}" "$build/bench/apps_inventory/apps_inventory_linux" "$work/linux"
