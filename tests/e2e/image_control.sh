#!/usr/bin/env bash
# The real program under a virtual screen, driven by keys alone: with the
# demo playing, View opens "Image Control" on its "Data Interpretation"
# page; "Black & White" turns the colour bars grey and "Color" brings them
# back. The dialog's own screenshot is kept beside the test.
# Usage: image_control.sh <vistrelx> <data home> <folder for the screenshot>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
e2e_args_keep "$@"
e2e_prepare

cat > "$work/drive.sh" <<'DRIVE'
open_image_control image_control_dialog.png
# Out of the way of the bars; the focus chain ends at the page's last combo
# box, the colour-or-grey choice.
xdotool windowmove "$dialog" 200 450
xdotool windowfocus "$dialog"
sleep 0.3
xdotool key shift+Tab
sleep 0.2
xdotool key Down                        # Black & White
shot_until grey grey || fail "in black and white: $(cat "$WORK/check.txt")"
xdotool key Up                          # Color
shot_until colour playing || fail "in colour again: $(cat "$WORK/check.txt")"
DRIVE
e2e_drive "$work/drive.sh"
