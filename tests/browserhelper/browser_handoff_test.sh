#!/usr/bin/env bash
# The whole road in a real browser: headless Chromium with the extension and
# the helper registered in its profile loads a page served on 127.0.0.1; the
# toolbar action, run through the DevTools protocol, hands the page to a
# converter listening on the hand-off socket (a recording receiver). Then,
# with no converter listening, a jump to an anchor of the same page is handed
# off by starting the converter (a recording stand-in) with -c -a.
# usage: browser_handoff_test.sh HELPER_PROGRAM EXTENSION_FOLDER
# (TRACE=1 traces the script, KEEP=1 keeps its work folder.)
set -euo pipefail
[ -n "${TRACE:-}" ] && set -x
helper=$(realpath "$1")
extension=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # The browser's last helpers may still be writing into the profile.
  [ -n "${KEEP:-}" ] || rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work" || true; }
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/browser.log" ] && grep -v -i dbus "$work/browser.log" | tail -20 >&2
  exit 1
}
wait_for() {  # SECONDS TEST...
  local until=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.05
  done
}

export HOME=$work/home XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$work/site" && mkdir -m 700 -p "$XDG_RUNTIME_DIR/quonconverter"
socket=$XDG_RUNTIME_DIR/quonconverter/handoff
extension_id=$(jq -r .key "$extension/manifest.json" | base64 -d | sha256sum | cut -c1-32 | tr 0-9a-f a-p)

# The browser finds the helper through the manifest in its own profile.
"$helper" --register --chromium-user-data-dir "$work/profile"

# The converter stand-in that the helper starts when nobody listens.
cat > "$work/quonconverter" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$@" > "$0.args"
SCRIPT
chmod +x "$work/quonconverter"
export QUON_CONVERTER_PROGRAM=$work/quonconverter

# A converter on the hand-off socket that records each line and takes it.
socat UNIX-LISTEN:"$socket",fork SYSTEM:'read line; echo "$line" >>'"$work/received"'; echo OK' &
pids+=($!)
receiver=$!
wait_for 5 test -S "$socket" || fail "the receiver did not listen"

printf '<!doctype html><title>Hand-off</title><p>A page</p><h2 id="part2">Part 2</h2>\n' > "$work/site/page.html"
/usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/site" > "$work/http.log" 2>&1 &
pids+=($!)
wait_for 5 grep -qs "port" "$work/http.log" || fail "no web server"
port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/http.log" | head -1)
page=http://127.0.0.1:$port/page.html

chromium --headless=new --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --disable-default-apps --no-default-browser-check \
  --user-data-dir="$work/profile" --remote-debugging-port=0 \
  --load-extension="$extension" --disable-extensions-except="$extension" \
  about:blank > "$work/browser.log" 2>&1 &
pids+=($!)

result=$(/usr/bin/python3 "$here/devtools_handoff.py" "$work/profile" "$extension_id" "$page") ||
  fail "the browser could not be driven: $result"
[ "$result" = delivered ] || fail "hand-off to the running converter: $result"
[ "$(cat "$work/received")" = "URL $page" ] || fail "received: $(cat "$work/received")"
[ ! -e "$work/quonconverter.args" ] || fail "a converter was started although one was running"

kill "$receiver" && wait "$receiver" 2>/dev/null || true
rm -f "$socket"
result=$(/usr/bin/python3 "$here/devtools_handoff.py" "$work/profile" "$extension_id" "$page#part2") ||
  fail "the browser could not be driven: $result"
[ "$result" = started ] || fail "hand-off with no converter running: $result"
wait_for 5 test -s "$work/quonconverter.args" || fail "the converter was not started"
[ "$(cat "$work/quonconverter.args")" = "$(printf -- '-c\n-a\n%s' "$page#part2")" ] ||
  fail "converter arguments: $(cat "$work/quonconverter.args")"
[ "$(wc -l < "$work/received")" = 1 ] || fail "received more: $(cat "$work/received")"
echo "1 passed, 0 failed"
