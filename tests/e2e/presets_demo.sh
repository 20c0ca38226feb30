#!/usr/bin/env bash
# The real program under a virtual screen, driven by keys alone, with the
# demo data home as it ships: the demo's presets (its default initialisation
# loaded by the wizard) are listed in the Presets dialog; "Monochrome" run
# from there turns the live image grey, and the Python section
# "Python: Colour" brings the colours back.
# Usage: presets_demo.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare

cat > "$work/drive.sh" <<'DRIVE'
view_entry 8                            # Toolbar, two user toolbars, labels, Info, the two controls, Presets
wait_for '^Presets$' || fail "no Presets dialog"
dialog="$(xdotool search --name '^Presets$' | head -1)"
xdotool windowmove "$dialog" 200 450
# The section list has the focus; typing a name's start picks its row.
run_section() {
    xdotool windowfocus --sync "$dialog" 2> /dev/null || true
    sleep 0.5
    xdotool type --delay 50 "$1"
    sleep 0.2
    xdotool key Return
}
run_section Mono
shot_until grey grey || fail "after Monochrome: $(cat "$WORK/check.txt")"
sleep 1
run_section Py
shot_until colour playing || fail "after Python: Colour: $(cat "$WORK/check.txt")"
DRIVE
e2e_drive "$work/drive.sh"
