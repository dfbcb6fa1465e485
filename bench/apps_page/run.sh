#!/usr/bin/env bash
# The Software page's keystroke and scrolling figures from a release tree.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
build_release apps_page apps_page
QT_QPA_PLATFORM=offscreen "$build/bench/apps_page/apps_page"
