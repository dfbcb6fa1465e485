#!/usr/bin/env bash
# The AI item snapshot of a 50,000-entry cache tree beside du -s, and the digest of 16 MiB of
# chat files beside sha256sum, on the same warm trees in one run. Builds a release tree,
# generates the fixture in a temporary folder and prints the table.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
build_release ai_snapshot ai_snapshot

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/ai_snapshot/ai_snapshot" "$work"
