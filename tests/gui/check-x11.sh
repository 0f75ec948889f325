#!/usr/bin/env bash
# GUI tests that depend on the platform's backing store, under a real X server (an Xvfb of
# their own) with Qt's xcb platform: there the store paints into premultiplied pixels under
# an opaque window and keeps them, so the picture boxes repaint in place as they do offscreen.
#   check-x11.sh GUI_TESTS FILTER
set -euo pipefail
tests="$1"
filter="$2"
# What system libraries keep until the end under X (D-Bus, fontconfig) is not ours.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/../app" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is missing (scripts/install-deps installs it)" >&2; exit 1; }
# shellcheck source=../support/xvfb.sh
. "$(dirname "$0")/../support/xvfb.sh"
trap 'kill "${xvfb:-}" 2>/dev/null || true' EXIT
start_xvfb
QT_QPA_PLATFORM=xcb "$tests" --gtest_filter="$filter"
