#!/usr/bin/env bash
# Installs the Debian packages the project needs, in two sets:
#   sudo scripts/install-deps.sh           building and running the program (./run.sh)
#   sudo scripts/install-deps.sh --tests   that, and what the tests and benchmarks add (./test.sh)
# The only step that needs root. ./run.sh and ./test.sh call it as their
# user: with everything there it returns at once; with packages missing it
# names them and the command above, and they stop.
set -euo pipefail

program=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev
  # our windows' X11 ids and hints, beside the toolkit's own
  libgtk-3-dev libx11-dev
  libmagick++-6.q16-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # fetching pages; https needs the certificates, which libcurl only recommends
  libcurl4-openssl-dev ca-certificates
  libssl-dev
  # the browser helper's messages
  nlohmann-json3-dev
)

tests=(
  libgtest-dev libgmock-dev
  # independent checks: an LZO1X decoder (and lz_bench's peer), a database
  # reader, an HTML parser (and html_bench's peer), CRC-32 fingerprints
  liblzo2-dev libpalm-pdb-perl libxml2-dev zlib1g-dev
  # fixtures: pictures, clips, a de_DE locale, MIME types, a FAT file system
  imagemagick ffmpeg python3 python3-pil locales file dosfstools fusefat
  # origins, proxies and peers on loopback
  tinyproxy socat python3-pyftpdlib openssl iproute2
  # windows under a virtual display, a window manager, and their inspection
  xvfb x11-utils xdotool openbox
  # the browser hand-off through real browsers
  chromium firefox-esr python3-websocket jq
  # download_bench's origin and peers
  lighttpd wget wget2
  # the benchmarks' manuals (bench/workloads/ManualFolders.h; socat's, above, is one)
  libexpat1-dev libffi-dev libjs-underscore liblqr-1-0-dev libtasn1-doc libxslt1-dev python3-dev
  shared-mime-info valgrind
)

packages=("${program[@]}")
if [ "${1:-}" = "--tests" ]; then
  packages+=("${tests[@]}")
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--tests]" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "These packages are missing: ${missing[*]}" >&2
  echo "Install them as root (the one step that needs it), then start ./run.sh or ./test.sh again as yourself:" >&2
  echo "  sudo scripts/install-deps.sh${1:+ $1}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
