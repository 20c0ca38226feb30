#!/usr/bin/env bash
# The real program under a virtual screen on the demonstration board. User
# code asks for a probe for devices and goes on: a preset run from the
# Presets dialog ("preset"), a user toolbar button pressed with the mouse
# ("toolbar"), or a User Control Panel box's setter ("panel"). What follows
# the probe in it still uses the camera (a register written, a state read)
# and writes a file; the other board camera is then chosen, and a statement
# typed in the new camera's console runs. The program lives and answers
# throughout, with no sanitizer report.
# Usage: user_code_probe.sh <vistrelx> <data home with the board> preset|toolbar|panel
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare copy
e2e_probe_at_start
# The raw camera's own preset file. The button's picture is a square of a
# colour drawn nowhere else, by which the run finds it on the screen.
convert -size 24x24 xc:'rgb(255,0,255)' "$home/apps_data/probe_button.png"
# The section waits a little after asking, turning events: a probe that did
# not wait for the section's end would by then have freed what its next
# lines use.
code_lines="PYTHON=import vistrel; vistrel.command(vistrel.ID_FILE_PROBEFORDEVICES)
DELAY=800
FIELD_WR = COARSE_INTEGRATION_TIME, 0x0500
PYTHON=open(r'$work/first.txt', 'w').write('x')"
cat >> "$home/apps_data/NV1890-demo.ini" <<INI

[Probe Then Mark]
$code_lines

[Toolbar: Probe]
ICON=probe_button.png
$code_lines
INI

cat > "$work/drive.sh" <<DRIVE
run="$3"
DRIVE
cat >> "$work/drive.sh" <<'DRIVE'
e2e_choose_camera 0
await_live_view before
case "$run" in
preset)
    open_presets
    run_section Probe
    ;;
toolbar)
    spot_on_screen toolbar "no user toolbar button" button_at.py 255 0 255
    xdotool mousemove "$x" "$y" click 1
    ;;
panel)
    console_line "import vistrel; vistrel.add_edit_box('Setup', 'Sensor', 'Probe', lambda: 'idle', lambda v: (vistrel.command(vistrel.ID_FILE_PROBEFORDEVICES), open(r'$WORK/first.txt', 'w').write(v + str(vistrel.getstate('Monochrome')))))"
    view_entry 10                       # User Control Panel
    spot_on_screen panel "no row in the panel" panel_row.py find
    xdotool mousemove "$x" "$y" click 1
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 30 "probe"
    xdotool key Return
    ;;
esac
probe_then_other_camera "$WORK/first.txt"
DRIVE
e2e_drive "$work/drive.sh" probe
