#!/usr/bin/env bash
# The demo program as a user starts it: its protocol trace, and its goodbye to the units when
# the desktop or the terminal ends it.
#   check-demo.sh CHECK BUILD_DIR      CHECK: trace | signals | titles
set -euo pipefail
check="$1"
demo="$2/src/trimdeck-demo"
export QT_QPA_PLATFORM=offscreen
# Under LeakSanitizer (the asan preset) leaks inside system libraries are not ours.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
work="$(mktemp -d)"
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/trace" ] && tail -n 20 "$work/trace" >&2; exit 1; }

# Starts the demo with one unit and the arguments given; waits until the unit has reported its
# three channels (the trace shows the last one).
start() {
  "$demo" --units 1 "$@" 2>"$work/trace" &
  pid=$!
  for _ in $(seq 200); do
    grep -q '<- 4 Config ch=2' "$work/trace" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the demo ended early"
    sleep 0.05
  done
  fail "the unit never reported its settings"
}
# Waits for the demo to end; its exit status in $status.
finish() {
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null && fail "the demo did not end within 5 s"
  status=0
  wait "$pid" || status=$?
}

case "$check" in
  trace)
    start --trace
    grep -q -- '-> 1 Hello$' "$work/trace" || fail "no hello in the trace"
    grep -q '<- 1 Identity build=18 date=2017/3/9 serial=002A' "$work/trace" || fail "no identity"
    grep -q -- '-> 4 LoadConfig$' "$work/trace" || fail "no settings request"
    sleep 0.3
    grep -q '<- 16 Values' "$work/trace" && fail "values are traced without =all"
    kill -TERM "$pid"; finish
    start --trace=all
    for _ in $(seq 100); do grep -q '<- 16 Values clutch=' "$work/trace" && break; sleep 0.05; done
    grep -q '<- 16 Values clutch=' "$work/trace" || fail "no values with --trace=all"
    kill -TERM "$pid"; finish
    status=0; "$demo" --trace=some 2>"$work/trace" || status=$?
    [ "$status" -eq 2 ] || fail "--trace=some exited $status, not 2"
    grep -q 'unknown --trace value "some"' "$work/trace" || fail "no error line for --trace=some"
    ;;
  signals)
    for sig in TERM INT HUP; do
      start --trace
      kill "-$sig" "$pid"
      finish
      [ "$status" -eq 0 ] || fail "SIG$sig: exit status $status, not 0"
      grep -q -- '-> 15 Stop$' "$work/trace" || fail "SIG$sig: the unit got no stop report"
    done
    ;;
  titles)
    # Under a real X server: the names the desktop shows for the main window and for a box
    # without a title of its own (the build warning of a unit with build 17).
    for tool in Xvfb xprop xdotool; do command -v "$tool" >/dev/null || fail "$tool is missing"; done
    # shellcheck source=../support/xvfb.sh
    . "$(dirname "$0")/../support/xvfb.sh"
    trap 'kill "${pid:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
    start_xvfb
    QT_QPA_PLATFORM=xcb "$demo" --units 1 --firmware-build 17 2>"$work/trace" &
    pid=$!
    name_of() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
    main="" box=""
    for _ in $(seq 200); do
      for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        case "$(name_of "$w")" in
          "Korvelax - Trimdeck - v1.0") main="$w" ;;
          *) xprop -id "$w" WM_TRANSIENT_FOR | grep -q window && box="$(name_of "$w")" ;;
        esac
      done
      [ -n "$main" ] && [ -n "$box" ] && break
      sleep 0.05
    done
    [ -n "$main" ] || fail "no window named \"Korvelax - Trimdeck - v1.0\""
    [ "$box" = "Trimdeck" ] || fail "the build warning's box is named \"$box\", not \"Trimdeck\""
    kill -TERM "$pid"; finish
    [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
    ;;
  *) echo "unknown check $check" >&2; exit 2 ;;
esac
echo "ok: $check"
