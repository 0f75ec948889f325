#!/usr/bin/env bash
# trimdeckctl as a user starts it, on its own simulated units (--demo): JSON that parses,
# exit codes, the plain lines of watch and its end on Ctrl-C.
#   check-ctl.sh BUILD_DIR
set -euo pipefail
ctl="$1/cli/trimdeckctl"
[ -x "$ctl" ] || { echo "FAIL: no program at $ctl" >&2; exit 1; }
work="$(mktemp -d)"
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
# The demo units and the records are kept in the runtime folder: one of this run's own.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/out "$work"/err; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }; done
  exit 1
}
# Runs the program with the arguments given, stdin closed; its exit status in $status.
run() {
  status=0
  "$ctl" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
}
expect() {  # expect STATUS DESCRIPTION
  [ "$status" -eq "$1" ] || fail "$2: exit status $status, not $1"
}
one_error_line() {
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$1: not one line on stderr"
  grep -q '^trimdeckctl: ' "$work/err" || fail "$1: the error does not start with \"trimdeckctl: \""
}

run --demo list --json
expect 0 "list --json"
python3 -m json.tool "$work/out" >/dev/null || fail "list --json is not JSON"
python3 - "$work/out" <<'PY' || fail "list --json does not list the demo unit"
import json, sys
doc = json.load(open(sys.argv[1]))
want = {"index": 1, "path": "/dev/virtual/hidraw0", "serial": "002A", "build": 18,
        "build_date": "2017-03-09"}
assert doc["units"] == [want], doc
assert doc["no_access"] == [], doc
PY

run --demo=2 show
expect 2 "--demo=2 show without --unit"
one_error_line "--demo=2 show"
grep -q 002A "$work/err" && grep -q 002B "$work/err" || fail "the two units are not named"
run --demo=2 show --unit 002b --json
expect 0 "--demo=2 show --unit 002b"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["unit"]["serial"]=="002B", d' \
  "$work/out" || fail "show --unit 002b showed another unit"

for args in "--demo=0 list" "--demo=9 list" "frobnicate" "--demo list --frobnicate" \
            "--demo watch --rate 0" "--demo set brake max-force 101"; do
  # shellcheck disable=SC2086
  run $args
  expect 2 "$args"
  one_error_line "$args"
  [ -s "$work/out" ] && fail "$args: something on stdout"
done

run --help
expect 0 "--help"
grep -q flash "$work/out" || fail "--help does not name the commands"
awk 'length > 80 { exit 1 }' "$work/out" || fail "--help has a line wider than 80 columns"

# reset asks; with stdin closed (no terminal) and no --yes it is refused, not left waiting.
run --demo reset
expect 2 "reset without --yes and without a terminal"
one_error_line "reset"
run --demo reset --yes --json
expect 0 "reset --yes"
python3 -m json.tool "$work/out" >/dev/null || fail "reset --yes --json is not JSON"

# save - and load -: the settings file through a pipe.
"$ctl" --demo save - </dev/null >"$work/file.xml" 2>"$work/err" || fail "save - failed"
grep -q '<KorvelaxConfig' "$work/file.xml" || fail "save - wrote no settings file"
status=0
"$ctl" --demo load - --json <"$work/file.xml" >"$work/out" 2>"$work/err" || status=$?
expect 0 "load - from a pipe"
python3 -m json.tool "$work/out" >/dev/null || fail "load - --json is not JSON"

# The printed values are those typed.
run --demo set brake max-force 91.96
expect 0 "set brake max-force 91.96"
grep -qE 'max-force +91\.96 %$' "$work/out" || fail "max-force is not printed as 91.96"
run --demo set brake max-force 91.96 --json
grep -q '"max_force":91.96,' "$work/out" || fail "JSON max_force is not 91.96"
run --version
expect 0 "--version"

run --demo watch --count 3
expect 0 "watch --count 3"
[ "$(wc -l <"$work/out")" -eq 3 ] || fail "watch --count 3 printed $(wc -l <"$work/out") lines"
grep -q $'\e' "$work/out" && fail "escape sequences in plain lines"

# Ctrl-C ends a watch: the unit gets its stop report, and the program ends as it documents.
"$ctl" --demo --trace watch </dev/null >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 200); do
  [ "$(wc -l <"$work/out")" -ge 2 ] && break
  kill -0 "$pid" 2>/dev/null || fail "watch ended by itself"
  sleep 0.05
done
[ "$(wc -l <"$work/out")" -ge 2 ] || fail "watch printed no lines"
kill -INT "$pid"
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "watch did not end within 10 s of SIGINT"
status=0
wait "$pid" || status=$?
pid=""
expect 0 "watch ended by SIGINT"
grep -q -- '-> 15 Stop$' "$work/err" || fail "the unit got no stop report"

echo "ok: trimdeckctl"
