#!/bin/sh
# run-on-virtual-display.sh COMMAND [ARGS...]
# Runs COMMAND on a virtual X display (Xvfb, 1280x1024x24) of its own and
# ends the display afterwards; COMMAND's exit status is the script's.
#
# Xvfb picks a free display number itself (-displayfd), so tests started at
# the same moment, from this build or from another one on the machine, never
# pick the same number, as "xvfb-run -a" can. A display that does not come
# up (a loaded machine, a server that dies at start) is started again, a few
# times, before the test is given up as failed.
set -u

attempts=5
wait_tenths=${QUON_DISPLAY_WAIT_TENTHS:-300}
work=$(mktemp -d "${TMPDIR:-/tmp}/quon-display.XXXXXX") || exit 1
server=
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

attempt=1
while :; do
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  server=$!
  number=
  tenths=0
  while [ "$tenths" -lt "$wait_tenths" ] && kill -0 "$server" 2>/dev/null; do
    # The number arrives with its line end once the server accepts clients.
    if [ "$(wc -l <"$work/display")" -ge 1 ]; then
      number=$(head -n 1 "$work/display")
      break
    fi
    sleep 0.1
    tenths=$((tenths + 1))
  done
  if [ -n "$number" ] && DISPLAY=":$number" xdpyinfo >/dev/null 2>&1; then
    break
  fi
  stop_server
  if [ "$attempt" -ge "$attempts" ]; then
    echo "run-on-virtual-display: no virtual display after $attempts attempts" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  echo "run-on-virtual-display: the virtual display did not start; trying again" >&2
  attempt=$((attempt + 1))
  sleep 1
done

DISPLAY=":$number" "$@"
status=$?
exit "$status"
