#!/usr/bin/env bash
# Put Back All of 2,000 items beside their removal into the Trash (recorded for Recover), for
# one flat folder of small files and for files spread through a home-shaped tree. Builds a
# release tree and runs the benchmark in a temporary folder under $BENCH_TMP (default
# /work/tmp); ROUNDS=... for another number of rounds (default 3; the best counts).
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
mkdir -p "${BENCH_TMP:=/work/tmp}"
build_release recovery-putback recovery_putback_bench
"$build/bench/recovery_putback/recovery_putback_bench" "$BENCH_TMP" "${ROUNDS:-3}"
