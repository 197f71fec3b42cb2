#!/usr/bin/env bash
# Redraws the pictures in resources/art/ from draw_resources.cpp. The outputs are committed, so the
# build never runs this; run it after changing the drawing code. Needs g++ and ImageMagick's convert
# (for the logo's JPEG and the theme icons' PNG encoding only).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -Wall -Wextra -o "$work/draw" "$here/draw_resources.cpp"
mkdir -p "$here/art/2x" "$here/icons"
"$work/draw" "$here/art" "$here/icons"
for pam in "$here"/icons/app_*.pam; do
  convert "$pam" -strip "${pam%.pam}.png"
  rm -f "$pam"
done
for ppm in "$here/art/logo_129.ppm" "$here/art/2x/logo_129.ppm"; do
  convert "$ppm" -strip -quality 92 -sampling-factor 1x1 "${ppm%.ppm}.jpg"
  rm -f "$ppm"
done
ls -l "$here/art" "$here/icons"
