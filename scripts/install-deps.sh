#!/usr/bin/env bash
# Installs every Debian package the project builds, runs or tests with.
# Quick when everything is there already: only missing packages reach apt-get.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libmagick++-6.q16-dev imagemagick
  libcurl4-openssl-dev libssl-dev libxml2-dev zlib1g-dev
  libwxgtk3.2-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  liblzo2-dev libpalm-pdb-perl python3 python3-pil file locales
  tinyproxy socat python3-pyftpdlib openssl dosfstools fusefat
  xvfb xauth x11-apps x11-utils xdotool openbox iproute2 wget lighttpd
  nlohmann-json3-dev chromium python3-websocket jq wget2
  firefox-esr
  # the benchmarks' manuals (bench/workloads/ManualFolders.h)
  libexpat1-dev libffi-dev libjs-underscore liblqr-1-0-dev libtasn1-doc libxslt1-dev python3-dev
  shared-mime-info socat valgrind
)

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
  echo "Install them as root:  sudo $0" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
