#!/usr/bin/env bash
# A batch of 200 items moved into the Trash, by the moves alone and with its record for
# Recover, onto a journal of 10,000 entries, for single files and for folders of 1,000 files.
# Builds a release tree and runs the benchmark in a temporary folder under $BENCH_TMP
# (default /work/tmp); ROUNDS=... for another number of rounds (default 5; the best counts).
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
mkdir -p "${BENCH_TMP:=/work/tmp}"
build_release recovery-journal recovery_journal_bench
"$build/bench/recovery_journal/recovery_journal_bench" "$BENCH_TMP" "${ROUNDS:-5}"
