#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages the build, the program and the tests need,
# and any extra packages named on the command line. Only apt-get runs as root:
# directly when the caller is root, through sudo otherwise.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins
  libgl-dev libxkbcommon-dev
  libcurl4-openssl-dev
  xvfb xauth
  busybox
  libjpeg-turbo-progs
  fonts-dejavu-core fonts-wine
  librsvg2-bin desktop-file-utils appstream x11-utils x11-xserver-utils
  clang-14 libclang-rt-14-dev
  libvips-dev libjpeg62-turbo-dev liblcms2-dev libpng-dev libtiff-dev libgif-dev libseccomp-dev
  libjxl-dev libjxl-tools libopenjp2-7-dev libopenjp2-tools libraw-dev
  libwebp-dev libheif-dev libavif-dev webp libheif-examples libavif-bin libraw-bin
  libx11-dev libxcb1-dev libxss-dev libxtst-dev libxfixes-dev
  openbox dbus-daemon
  mmdebstrap mount lintian xdotool inotify-tools
)
missing=()
for p in "${PACKAGES[@]}" "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null ||
      { echo "Missing packages: ${missing[*]}; install them as root (apt-get install)." >&2; exit 1; }
    SUDO=(sudo)
  fi
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
