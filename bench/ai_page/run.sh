#!/usr/bin/env bash
# The AI Tidy-Up page's paint, scrolling and memory figures from a release tree.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
build_release ai_page ai_page
QT_QPA_PLATFORM=offscreen "$build/bench/ai_page/ai_page"
