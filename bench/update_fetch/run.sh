#!/usr/bin/env bash
# A 1,000 MiB artefact download from the loopback HTTPS server beside curl, in two shapes, and
# the CPU of supervising an idle 60 s child beside timeout 60 sleep 60. Release build.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
build_release update_fetch update_fetch
for tool in curl openssl timeout; do
  command -v "$tool" >/dev/null || { echo "update_fetch: $tool is missing; run scripts/setup" >&2; exit 1; }
done
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"$build/bench/update_fetch/update_fetch" "${MIB:-1000}" "${ROUNDS:-7}" "${IDLE:-60}"
