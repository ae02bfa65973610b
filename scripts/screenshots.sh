#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Remakes the README's screenshots in docs/ from the real program under Xvfb:
# the start window, the presentation in the middle of a change of slide and
# the settings window.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/scripts/setup-debian.sh" openbox xdotool imagemagick
if [[ $(id -u) -eq 0 && -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
  exec sudo -u "$SUDO_USER" -H bash "$root/scripts/screenshots.sh" "$@"
fi

# As scripts/run.sh does: a local update server, so that the start sequence
# finds the descriptor and reports no error over the windows.
port=${SLIDESHOW_UPDATE_PORT:-8580}
cmake --preset default -S "$root" -DSLIDESHOW_UPDATE_HOST="127.0.0.1:$port" >/dev/null
cmake --build "$root/build" --target SlideShow sample_slides -j2

source "$root/scripts/xvfb-session.sh"
# A program folder of its own, with settings for a windowed show with the logo.
program=$work/kalvora-slideshow
mkdir "$program"
cp -r "$root/build/bin/SlideShow" "$root/build/bin/Slides" \
  "$root/build/bin/LogoPRG.png" "$root/build/bin/Logo.png" "$program/"
printf '[Global]\r\nSlideDirectory=%s\r\nFullScreen=0\r\nLogoVisible=1\r\nRotateInterval=6\r\n' \
  "$program/Slides" >"$program/SlideShow.cfg"

busybox httpd -f -p "127.0.0.1:$port" -h "$root/tools/updateserver" &
pids+=($!)
start_xvfb
openbox >/dev/null 2>&1 &
pids+=($!)
QT_QPA_PLATFORM=xcb "$program/SlideShow" >"$work/program.log" 2>&1 &
pids+=($!)

# Waits until a window of that title is viewable and prints its id.
window() {
  for _ in $(seq 600); do
    local id
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || true
    if [[ -n $id ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  echo "no window \"$1\": $(cat "$work/program.log")" >&2
  return 1
}
shot() {
  import -window "$1" "$root/docs/$2"
  echo "docs/$2"
}

start=$(window "Kalvora Slide Show")
# The start sequence runs a second after start and loads the slides.
sleep 3
shot "$start" start-window.png

xdotool windowactivate --sync "$start" key Return
show=$(window "Slide Show Prezentace")
sleep 2
xdotool key --window "$show" Right
# A change takes about 1.2 s: the frame glides, then the pictures fade.
sleep 0.8
shot "$show" presentation.png
xdotool key --window "$show" Escape

xdotool windowactivate --sync "$start" key Tab key Return
settings=$(window "Nastavení Slide Show")
sleep 1
shot "$settings" settings-window.png
