#!/usr/bin/env bash
# The README's set-up steps as a new user follows them, with nothing but what
# `cmake --install build --prefix ~/.local` put there: every program is
# installed, a HotSync user is made and listed, the browser helper registers
# itself by its installed path (and goes again), and its extension folders
# (one per browser) are in place.
# usage: installed_setup_test.sh CMAKE BUILD_FOLDER
set -euo pipefail
cmake=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A new user's home, nothing set up yet.
export HOME=$(realpath "$work")/home
unset XDG_CONFIG_HOME XDG_DATA_HOME QUON_HOTSYNC_ROOT
mkdir -p "$HOME"

"$cmake" --install "$build" --prefix ~/.local >"$work/install.log" || fail "install: $(cat "$work/install.log")"
for program in quonconverter syncmeter quon-hotsync quonconverter-browserhelper; do
  [ -x ~/.local/bin/$program ] || fail "$program is not installed in ~/.local/bin"
done
for browser in chromium firefox; do
  for file in manifest.json bg.js icon.png; do
    [ -f ~/.local/share/quonconverter/browser-extension/$browser/$file ] || fail "no $file in the $browser extension"
  done
done

# HotSync folder: create a user and list them.
~/.local/bin/quon-hotsync add "Your Name" >"$work/added" || fail "add: $(cat "$work/added")"
grep -qF "$HOME/.local/share/quon-hotsync/" "$work/added" || fail "add says: $(cat "$work/added")"
~/.local/bin/quon-hotsync list >"$work/users" || fail "list failed"
grep -q "^Your Name	" "$work/users" || fail "list says: $(cat "$work/users")"
[ -d "$(cut -f3 "$work/users")/install" ] || fail "no install folder for the user: $(cat "$work/users")"

# Browser hand-off: both browsers' manifests name the installed helper, and
# --unregister takes them back.
~/.local/bin/quonconverter-browserhelper --register || fail "--register failed"
manifests=(~/.mozilla/native-messaging-hosts/quonconverter.browserhelper.json
           ~/.config/chromium/NativeMessagingHosts/quonconverter.browserhelper.json)
for manifest in "${manifests[@]}"; do
  jq -e --arg path "$HOME/.local/bin/quonconverter-browserhelper" '.path == $path' "$manifest" >/dev/null ||
    fail "$manifest: $(cat "$manifest" 2>&1)"
done
~/.local/bin/quonconverter-browserhelper --unregister || fail "--unregister failed"
for manifest in "${manifests[@]}"; do
  [ ! -e "$manifest" ] || fail "--unregister left $manifest"
done
echo "1 passed, 0 failed"
