#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need; only the missing ones.
# With --bench also what the benchmarks need: the peer download tools that bench/peers.sh measures ours
# against and the nginx module of their per-connection throttle.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libcurl4-openssl-dev libssl-dev
  libgtk-3-dev libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev libfontconfig-dev
  fonts-liberation
  nginx-light openssl util-linux iproute2
  xdg-utils
  glib-networking dconf-service tinyproxy
  libglib2.0-dev
  dbus-daemon python3-gi
  xvfb xdotool x11-utils imagemagick
  curl
  at-spi2-core libatspi2.0-dev dbus-daemon
  weston
  desktop-file-utils appstream dpkg-dev lintian file
  libglib2.0-bin openbox
  minisign
  trayer
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(python3 wget aria2 axel time gnuplot-nox libnginx-mod-stream)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "deps: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
  echo "deps: installing ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
