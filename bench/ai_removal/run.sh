#!/usr/bin/env bash
# An AI cleanup plan of 1,000 folders executed end to end beside gio trash, for two shapes.
# Builds a release tree and prints the table. AI cleanup refuses the root account, so as root
# it runs as a throwaway account in a folder of its own: under a shared account such as
# nobody, other sessions' processes would count as this account's running tools.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
build_release ai_removal ai_removal

work=$(mktemp -d /var/tmp/ai_removal.XXXXXX)
trap 'rm -rf "$work"' EXIT
if [[ $(id -u) -eq 0 ]]; then
  user=quarnvel-bench-$$
  trap 'userdel "$user" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  useradd --no-create-home --home-dir "$work" --shell /usr/sbin/nologin --user-group "$user"
  chown "$user:" "$work"
  chmod 0700 "$work"
  runuser -u "$user" -- env HOME="$work" "$build/bench/ai_removal/ai_removal" "$work"
else
  "$build/bench/ai_removal/ai_removal" "$work"
fi
