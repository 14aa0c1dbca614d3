#!/usr/bin/env bash
# --register writes the browsers' host manifests for the current user, with
# the ids that the extension's own manifest gives; --unregister removes them.
# usage: registration_test.sh HELPER_PROGRAM EXTENSIONS_FOLDER (one folder per browser)
set -euo pipefail
helper=$1
extensions=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME=$work/home
unset XDG_CONFIG_HOME
mkdir -p "$HOME"
firefox=$HOME/.mozilla/native-messaging-hosts/quonconverter.browserhelper.json
chromium=$HOME/.config/chromium/NativeMessagingHosts/quonconverter.browserhelper.json

# The ids the browsers will give the extension.
chromium_id=$(jq -r .key "$extensions/chromium/manifest.json" | base64 -d | sha256sum | cut -c1-32 | tr 0-9a-f a-p)
gecko_id=$(jq -r .browser_specific_settings.gecko.id "$extensions/firefox/manifest.json")

check_manifest() {  # FILE KEY VALUE
  [ -f "$1" ] || fail "$1 missing"
  [ "$(stat -c %a "$1")" = 644 ] || fail "$1 has mode $(stat -c %a "$1")"
  jq -e --arg path "$(realpath "$helper")" --arg key "$2" --arg value "$3" '
      (.name | test("^[a-z0-9_]+(\\.[a-z0-9_]+)*$"))
      and (.path == $path) and (.path | startswith("/"))
      and .type == "stdio" and (.description | length > 0)
      and .[$key] == [$value]' "$1" >/dev/null || fail "$1: $(cat "$1")"
}

umask 077  # the manifests are for the browsers to read whatever the umask
"$helper" --register
check_manifest "$firefox" allowed_extensions "$gecko_id"
check_manifest "$chromium" allowed_origins "chrome-extension://$chromium_id/"

# A browser profile of its own, and a config folder elsewhere.
"$helper" --register --chromium-user-data-dir "$work/profile"
check_manifest "$work/profile/NativeMessagingHosts/quonconverter.browserhelper.json" \
  allowed_origins "chrome-extension://$chromium_id/"
XDG_CONFIG_HOME=$work/config "$helper" --register
check_manifest "$work/config/chromium/NativeMessagingHosts/quonconverter.browserhelper.json" \
  allowed_origins "chrome-extension://$chromium_id/"

# Another program's manifest beside ours stays, and so does its folder.
echo '{}' > "$work/config/chromium/NativeMessagingHosts/other.json"

"$helper" --unregister
[ ! -e "$firefox" ] && [ ! -e "$chromium" ] || fail "--unregister left a manifest"
# The folders --register made for the manifests go with them when empty;
# the home, config and profile folders stay.
[ ! -e "$HOME/.mozilla" ] || fail "--unregister left $(find "$HOME/.mozilla")"
[ ! -e "$HOME/.config/chromium" ] || fail "--unregister left $(find "$HOME/.config/chromium")"
[ -d "$HOME/.config" ] || fail "--unregister removed ~/.config"
"$helper" --unregister || fail "--unregister of nothing failed"
"$helper" --unregister --chromium-user-data-dir "$work/profile"
[ ! -e "$work/profile/NativeMessagingHosts/quonconverter.browserhelper.json" ] || fail "profile manifest left"
[ ! -e "$work/profile/NativeMessagingHosts" ] || fail "--unregister left the profile's host folder"
[ -d "$work/profile" ] || fail "--unregister removed the browser's profile folder"
XDG_CONFIG_HOME=$work/config "$helper" --unregister
[ -f "$work/config/chromium/NativeMessagingHosts/other.json" ] || fail "--unregister removed another manifest"

# The extension's icons are declared at the size they are.
for browser in chromium firefox; do
  jq -r '.icons | to_entries[] | "\(.key) \(.value)"' "$extensions/$browser/manifest.json" |
    while read -r size icon; do
      actual=$(python3 -c 'import struct, sys
print("%d x %d" % struct.unpack(">II", open(sys.argv[1], "rb").read(24)[16:24]))' "$extensions/$browser/$icon")
      [ "$actual" = "$size x $size" ] || fail "$browser: $icon declared $size, is $actual"
    done
done

# A folder that cannot be written: an error, not a half-written manifest.
if [ "$(id -u)" != 0 ]; then
  mkdir -p "$work/locked" && chmod 555 "$work/locked"
  ! "$helper" --register --chromium-user-data-dir "$work/locked" 2>/dev/null || fail "no error"
fi
"$helper" --register --chromium-user-data-dir /dev/null/x 2>"$work/err" && fail "no error for /dev/null/x"
grep -q "cannot write" "$work/err" || fail "no message: $(cat "$work/err")"
echo "1 passed, 0 failed"
