#!/usr/bin/env bash
# The demo program as a user starts it: its protocol trace, its goodbye to the units when the
# desktop or the terminal ends it, and its units kept between runs (with trimdeckctl --demo).
#   check-demo.sh CHECK BUILD_DIR      CHECK: trace | signals | titles | kept
set -euo pipefail
check="$1"
demo="$2/src/trimdeck-demo"
export QT_QPA_PLATFORM=offscreen
# Under LeakSanitizer (the asan preset) leaks inside system libraries are not ours.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
work="$(mktemp -d)"
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
# The demo units are kept in the runtime folder: one of this run's own.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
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
  kept)
    # What trimdeckctl --demo stores on a unit, the window's demo finds on it next, as on a
    # unit that stays plugged in; --demo-reset forgets it.
    ctl="$2/cli/trimdeckctl"
    "$ctl" --demo set brake max-force 91.5 >/dev/null 2>"$work/ctl" || fail "set: $(cat "$work/ctl")"
    "$ctl" --demo show brake --json >"$work/show" 2>"$work/ctl" || fail "show: $(cat "$work/ctl")"
    grep -q '"max_force":91.5' "$work/show" || fail "the next run lost the setting: $(cat "$work/show")"
    "$ctl" --demo store --verify >/dev/null 2>"$work/ctl" || fail "store: $(cat "$work/ctl")"
    [ -s "$work/ctl" ] && fail "store warned: $(cat "$work/ctl")"
    start --trace
    grep -q '<- 4 Config ch=1 calib=0..65535 deadzone=0..850 ' "$work/trace" ||
      fail "the window's demo does not find the stored brake"
    kill -TERM "$pid"; finish
    start --trace --demo-reset
    grep -q '<- 4 Config ch=1 calib=0..65535 deadzone=0..0 ' "$work/trace" ||
      fail "--demo-reset did not forget the brake"
    kill -TERM "$pid"; finish
    "$ctl" --demo show brake --json >"$work/show" 2>"$work/ctl" || fail "show: $(cat "$work/ctl")"
    grep -q '"max_force":100[,}]' "$work/show" || fail "trimdeckctl still finds the brake: $(cat "$work/show")"
    ;;
  *) echo "unknown check $check" >&2; exit 2 ;;
esac
echo "ok: $check"
