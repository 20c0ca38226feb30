#!/usr/bin/env bash
# The real program under a virtual screen, driven by keys alone: the
# start-up choices re-open the demo image, the wizard's Finish plays it, the
# image area shows the demo's bars in order, and after Stop it does not.
# Usage: startup_stream.sh <vistrelx> <data home>
set -euo pipefail
source "$(dirname "$0")/common.sh"
e2e_setup "$@"
cat > "$work/drive.sh" <<'DRIVE'
shot_until playing || fail "while playing: $(cat "$WORK/check.txt")"
# Without a window manager the keys go to the window that has the focus.
xdotool search --name '^VistrelX$' windowfocus
xdotool key alt+c                       # Command menu: Play, Pause, Stop
sleep 0.5
xdotool key Down Down
sleep 0.3
xdotool key Return
shot_until stopped "$WORK/playing.png" || fail "after Stop: $(cat "$WORK/check.txt")"
kill $pid
wait $pid 2> /dev/null || true
echo "1 passed, 0 failed"
DRIVE
e2e_run "$work/drive.sh"
