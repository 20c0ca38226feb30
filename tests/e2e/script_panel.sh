#!/usr/bin/env bash
# The real program under a virtual screen: a console line adds a spin box to
# the User Control Panel whose setter writes a file; typing 0x1A into the row
# reaches the setter as 26 and the row is drawn anew.
# Usage: script_panel.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare
cat > "$work/drive.sh" <<'DRIVE'
console_line "vistrel.add_spin_box('Setup', 'Sensor', 'Gain', lambda: 10, lambda v: open('$WORK/written.txt', 'w').write(str(v)))"
view_entry 10                           # User Control Panel
spot_on_screen before "no row in the panel" panel_row.py find
xdotool mousemove "$x" "$y" click 1
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 30 "0x1A"
xdotool key Return
sleep 1
[ "$(cat "$WORK/written.txt" 2> /dev/null)" = "26" ] || fail "the setter got: $(cat "$WORK/written.txt" 2> /dev/null)"
import -window root "$WORK/after.png"
python3 "$HERE/panel_row.py" "$WORK/after.png" differs "$WORK/before.png" "$x" "$y" > "$WORK/check.txt" ||
    fail "the row looks the same: $(cat "$WORK/check.txt")"
DRIVE
e2e_drive "$work/drive.sh"
