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
display=":$((500 + RANDOM % 400))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 100); do
  xprop -root >/dev/null 2>&1 && break
  kill -0 "$xvfb" 2>/dev/null || { echo "FAIL: Xvfb did not start on $display" >&2; exit 1; }
  sleep 0.05
done
QT_QPA_PLATFORM=xcb "$tests" --gtest_filter="$filter"
