#!/usr/bin/env bash
# The real program under a virtual screen: a preset of the demo's sets "X Bin"
# and "Y Bin" to 2, and the view shows the image binned, at 160 x 120; a box
# of 37 x 21 of its pixels dragged with the mouse (Select ▸ Select Rectangle)
# is what File ▸ Snapshot ▸ Snapshot saves as the still's BMP.
# Usage: binned_selection.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare copy
cat >> "$home/apps_data/demo_bayer.ini" <<'INI'

[Binned]
STATE = X Bin, 2
STATE = Y Bin, 2
STATE = Save Selection Rectangle, 1
STATE = Save 24bpp BMP, 1
INI

cat > "$work/drive.sh" <<'DRIVE'
view_entry 8                            # Presets
wait_for '^Presets$' || fail "no Presets dialog"
dialog="$(xdotool search --name '^Presets$' | head -1)"
xdotool windowmove "$dialog" 500 450
xdotool windowfocus --sync "$dialog" 2> /dev/null || true
sleep 0.5
xdotool type --delay 50 Bin
sleep 0.2
xdotool key Return
image_at binned_box.py box
menu_entry alt+s 4                      # Select Rectangle
drag_box 21 11 57 31
snapshot_command
await_first_still
for _ in $(seq 1 20); do [ -e "$folder/capture0000.bmp" ] && break; sleep 0.5; done
python3 "$HERE/binned_box.py" "$folder/capture0000.bmp" still || fail "the still's BMP is not the box of the binned image"
# The box's 37 x 21 binned pixels cover 74 x 42 of the sensor: the RAW file
# holds those, the BMP the box.
sizes="$(grep -E 'Width|Height' "$folder/capture0000_info.txt" | tr -d ' \t/' | tr '\n' ' ')"
[ "$sizes" = "Width=74 Height=42 Width=37 Height=21 " ] || fail "the description gives $sizes"
snapshot_command
DRIVE
e2e_drive "$work/drive.sh"
