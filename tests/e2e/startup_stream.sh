#!/usr/bin/env bash
# The real program under a virtual screen, driven by keys alone: the
# start-up choices re-open the demo image, the wizard's Finish plays it, the
# image area shows the demo's bars in order, and after Stop it does not.
# Usage: startup_stream.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/screen.sh"
require_screen_tools
make_work
write_settings "$work" "$2"

cat > "$work/drive.sh" <<'DRIVE'
set -u
source "$HERE/screen.sh"
start_program
reopen_and_play
# Without a window manager the keys go to the window that has the focus.
xdotool search --name '^VistrelX$' windowfocus
xdotool key alt+c                       # Command menu: Play, Pause, Stop
sleep 0.5
xdotool key Down Down
sleep 0.3
xdotool key Return
shot_until stopped stopped "$WORK/playing.png" || fail "after Stop: $(cat "$WORK/check.txt")"
stop_program
DRIVE
WORK="$work" HOME_DATA="$2" PROGRAM="$1" HERE="$here" xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/drive.sh"
