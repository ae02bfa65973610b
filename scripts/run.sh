#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the program, serves a sample update
# descriptor on loopback and starts the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
port=${SLIDESHOW_UPDATE_PORT:-8580}

bash "$root/scripts/setup-debian.sh"
# Started through sudo, the build and the program still run as the user who
# called sudo.
if [[ $(id -u) -eq 0 && -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
  keep=()
  for v in DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR SLIDESHOW_UPDATE_PORT; do
    [[ -n ${!v:-} ]] && keep+=("$v=${!v}")
  done
  exec sudo -u "$SUDO_USER" -H env "${keep[@]}" bash "$root/scripts/run.sh" "$@"
fi

cmake --preset default -S "$root" -DSLIDESHOW_UPDATE_HOST="127.0.0.1:$port" >/dev/null
cmake --build "$root/build" --target SlideShow sample_slides -j2

busybox httpd -f -p "127.0.0.1:$port" -h "$root/tools/updateserver" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT

"$root/build/bin/SlideShow"
