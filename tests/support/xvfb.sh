# Sourced by the test scripts that need a real X server. start_xvfb starts an Xvfb of its own
# on a display number it picks itself (-displayfd: never one another server holds), waits
# until the server says it is ready (up to 30 s: a loaded machine starts it slowly), exports
# DISPLAY and sets $xvfb to its PID; it fails the script when the server does not come up.
start_xvfb() {
  local fifo number=""
  fifo=$(mktemp -u) && mkfifo "$fifo" || { echo "FAIL: cannot make a FIFO for Xvfb" >&2; exit 1; }
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  # The server writes its display number once it accepts connections.
  read -r -t 30 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ] || ! kill -0 "$xvfb" 2>/dev/null; then
    kill "$xvfb" 2>/dev/null || true
    echo "FAIL: Xvfb did not start within 30 s" >&2
    exit 1
  fi
  export DISPLAY=":$number"
}
