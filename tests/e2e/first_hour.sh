#!/usr/bin/env bash
# The real program under a virtual screen, from an empty settings store and
# a data home without a board, walked as a new user walks it: the probe at
# start finds nothing, says so, and the start-up choices follow; File...
# opens the demo image, the wizard's Finish plays its bars, and File ▸ Exit
# ends the program. The next start's choices offer the image under Re-Open,
# which plays it again.
# Usage: first_hour.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare fresh
# The image is typed through a link in the run's folder: the file dialog
# reads a typed '*', '?' or '[' as a filter and a typed tab as a move to the
# next field, and the checkout's folder may hold any of them.
ln -s "$home/images" "$work/images"

cat > "$work/drive.sh" <<'DRIVE'
source "$HERE/common.sh"

# The probe at start finds nothing and says so in a box; answered, the
# choices follow (a probe under the sanitizers on a loaded machine can take
# a while).
await_choices() {
    local told=""
    for _ in $(seq 1 600); do
        xdotool search --name "Startup Choices" > /dev/null 2>&1 && break
        # The box is made after the main window, so under a higher id.
        box="$(xdotool search --onlyvisible --name '^VistrelX$' | sort -n | sed -n 2p)"
        if [ -n "$box" ] && [ -z "$told" ]; then
            told="$(grep -F "No camera was found" "$WORK/program.log" || true)"
            [ -n "$told" ] || fail "a box other than the probe's $1"
            xdotool windowfocus --sync "$box" 2> /dev/null || true
            xdotool key Return
        fi
        sleep 0.2
    done
    [ -n "$told" ] || fail "the probe told of no board $1"
    wait_for "Startup Choices" || fail "no start-up choices $1"
    xdotool windowfocus --sync "$(xdotool search --name 'Startup Choices' | head -1)" 2> /dev/null || true
    sleep 0.5
}
# The window where the picture checks look for the view; a fresh store
# places it where the program likes.
place_window() {
    xdotool search --name '^VistrelX$' | while read -r w; do xdotool windowmove "$w" 0 0 windowsize "$w" 900 640; done
    sleep 1
}

e2e_start
await_choices "at the first start"
xdotool key Tab Tab Tab space           # Probe, check box, Sensor..., File...
type_into "Open Image or Video File" "$WORK/images/demo_bayer.raw"
e2e_finish_wizard
place_window
shot_until opened playing || fail "after File...: $(cat "$WORK/check.txt")"

xdotool search --name '^VistrelX$' windowfocus
xdotool key alt+f                       # File, up to its last entry: Exit
sleep 0.5
xdotool key Up Return
for _ in $(seq 1 300); do kill -0 "$pid" 2> /dev/null || break; sleep 0.2; done
kill -0 "$pid" 2> /dev/null && fail "File ▸ Exit did not end the program"
wait "$pid" 2> /dev/null || true

e2e_start
await_choices "at the next start"
xdotool key Tab Tab Tab Tab space       # Probe, check box, Sensor..., File..., Re-Open
wait_for "Startup Wizard" || fail "Re-Open opened nothing: the choices offered no file"
e2e_finish_wizard
place_window
shot_until reopened playing || fail "after Re-Open: $(cat "$WORK/check.txt")"
e2e_end
DRIVE
WORK="$work" HOME_DATA="$home" PROGRAM="$program" HERE="$here" \
    e2e_screen bash -c 'set -u; source "$1"' drive "$work/drive.sh"
