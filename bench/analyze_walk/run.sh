#!/usr/bin/env bash
# The Analyze walk beside a bare walk, du, gdu and ncdu on a regular, a home-shaped and a realistic
# tree of about a million entries each: builds a release tree, installs gdu from Debian when it is
# missing, generates the trees once under $BENCH_TMP (default /work/tmp; kept for later runs, about
# 8 GB) and prints the three tables, ROUNDS interleaved rounds each (default 5).
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
rounds=${1:-5}
mkdir -p "${BENCH_TMP:=/work/tmp}"

missing=()
for package in gdu ncdu util-linux coreutils; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "bench/analyze_walk/run.sh: missing packages, install them as root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

build_release analyze-walk analyze_walk
exec "$build/bench/analyze_walk/analyze_walk" run "$BENCH_TMP/analyze-walk" "$rounds"
