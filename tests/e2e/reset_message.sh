#!/usr/bin/env bash
# The real program under a virtual screen: the demo's preset file has a
# "Reset" that loads a section the file does not have. Reset from the
# Command menu stops the stream while the preset's message box is up (a
# second "VistrelX" window, the image area empty); answering the box lets the
# stream come back.
# Usage: reset_message.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare copy
printf '[Demo Initialization]\nLOG="started"\n[Reset]\nLOAD=No Such Section\n' > "$home/images/demo_bayer.ini"

cat > "$work/drive.sh" <<'DRIVE'
before="$(xdotool search --name '^VistrelX$' | sort)"
xdotool search --name '^VistrelX$' windowfocus
xdotool key alt+c                       # Command menu: Play, Pause, Stop, Reset
sleep 0.5
xdotool key Down Down Down
sleep 0.3
xdotool key Return
await_box "$before"
# Out of the image's way, so that the image area itself is seen.
xdotool windowmove "$box" 600 560
shot_until boxed stopped "$WORK/playing.png" || fail "while the box is up: $(cat "$WORK/check.txt")"
xdotool windowfocus "$box"
xdotool key Return                      # OK: the preset goes on, Reset ends
for _ in $(seq 1 50); do xdotool search --name '^VistrelX$' | grep -qx "$box" || break; sleep 0.2; done
! xdotool search --name '^VistrelX$' | grep -qx "$box" || fail "the box stayed"
xdotool search --name '^VistrelX$' windowfocus
shot_until again playing || fail "after the box: $(cat "$WORK/check.txt")"
DRIVE
e2e_drive "$work/drive.sh"
