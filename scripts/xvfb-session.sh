# SPDX-License-Identifier: MIT
# Sourced by scripts that run the program on a private X display. Gives them a
# temporary folder $work, a list pids of what they start (ended on exit, with
# $work removed) and start_xvfb, which starts Xvfb and exports its DISPLAY.
work=$(mktemp -d)
pids=()
end_session() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap end_session EXIT

# -noreset: an X server resets when its last client leaves, and a client that
# connects during the reset (a program starting while a check has just looked
# and gone) hangs or is refused.
start_xvfb() {
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  local n
  read -r -t 30 n <"$work/display" || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; return 1; }
  export DISPLAY=:$n
}
