#!/usr/bin/env bash
# The Analyze walk beside a bare walk, du, gdu and ncdu on a regular, a home-shaped and a realistic
# tree of about a million entries each: builds a release tree, installs gdu from Debian when it is
# missing, generates the trees once under $BENCH_TMP (default /work/tmp; kept for later runs, about
# 8 GB) and prints the three tables, ROUNDS interleaved rounds each (default 5).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build="$repo/build/bench"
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

# GCC 12 warns falsely at -O3 in code that is clean at the test build's level: warnings stay warnings here.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNVEL_BENCH=ON -DQUARNVEL_TESTS=OFF \
  -DQUARNVEL_WERROR=OFF >/dev/null
if ! cmake --build "$build" --parallel 3 --target analyze_walk >"$build/analyze-walk-build.log" 2>&1; then
  cat "$build/analyze-walk-build.log" >&2
  exit 1
fi
exec "$build/bench/analyze_walk/analyze_walk" run "$BENCH_TMP/analyze-walk" "$rounds"
