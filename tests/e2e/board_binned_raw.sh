#!/usr/bin/env bash
# The real program under a virtual screen on the demonstration board's raw
# sensor camera, whose scene stays the same from frame to frame: a still of
# the whole frame with "Save RAW", then "X Bin" and "Y Bin" set to 2 from the
# console and a box dragged (Select ▸ Select Rectangle) on the right half of
# the binned image, with "Save Selection Rectangle"; the second still's RAW
# holds the sensor pixels under the box, the first still's region at twice
# the box's corner and size, and a raw noise measurement over the box reads
# that region's channel means. The box crosses a bar's edge and the bars' end
# at three quarters of the height, so that a region moved either way differs.
# Usage: board_binned_raw.sh <vistrelx> <data home with the board>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare
e2e_probe_at_start

cat > "$work/drive.sh" <<'DRIVE'
e2e_choose_camera 0
await_live_view before
console_line "apbase.setstate('Save RAW', 1)"
sleep 0.5
snapshot_command
await_first_still
sleep 1 # the writer may still be closing the files
mkdir "$WORK/whole"
cp "$folder/capture0000.raw" "$folder/capture0000_info.txt" "$WORK/whole/"
snapshot_command                        # back to the live stream
console_line "apbase.setstate('X Bin', 2); apbase.setstate('Y Bin', 2); apbase.setstate('Save Selection Rectangle', 1)"
sleep 0.5
view_entry 11                           # the console hidden: the view shows the bars' end
image_at board_binned_raw.py box
cp "$WORK/view.png" "$KEEP/board_binned_view.png"
menu_entry alt+s 4                      # Select Rectangle
# 100 x 60 binned pixels from 520, 380: over the magenta bar's end at 600
# and the bars' end at 405.
drag_box 520 380 619 439
snapshot_command
for _ in $(seq 1 60); do
    box="$(find "$folder" -name '*.raw' ! -name capture0000.raw | head -1)"
    [ -n "$box" ] && [ -e "${box%.raw}_info.txt" ] && break
    box=""
    sleep 0.5
done
[ -n "$box" ] || fail "no second still: $(ls "$folder")"
sleep 1
python3 "$HERE/board_binned_raw.py" "$WORK/whole/capture0000.raw" "$WORK/whole/capture0000_info.txt" \
    "$box" "${box%.raw}_info.txt" 520 380 100 60 > "$WORK/compare.txt" ||
    fail "$(cat "$WORK/compare.txt"); the box's description: $(grep -E 'Width|Height' "${box%.raw}_info.txt" | tr -d ' \t/' | tr '\n' ' ')"
echo "the box RAW $(basename "$box") is the whole still's 200 x 120 at 1040, 760"
snapshot_command                        # back to the live stream, the box kept
# The raw noise measurement over the same box reads the same sensor region.
console_at=""
console_line "apbase.setstate('Noise Image Type', 0); apbase.setstate('Noise Frames', 4); apbase.setstate('Begin Noise Measurement', 1)"
for _ in $(seq 1 30); do
    sleep 1
    rm -f "$WORK/noise.txt"
    console_line "open(r'$WORK/noise.txt', 'w').write(str(apbase.getstate('Begin Noise Measurement')) + chr(10) + apbase.getstate('Noise Measurement Results'))"
    await_written "$WORK/noise.txt" 10 && [ "$(head -1 "$WORK/noise.txt")" = 0 ] && break
done
[ "$(head -1 "$WORK/noise.txt" 2> /dev/null)" = 0 ] || fail "the noise measurement did not end"
python3 "$HERE/board_binned_raw.py" "$WORK/whole/capture0000.raw" "$WORK/whole/capture0000_info.txt" \
    "$WORK/noise.txt" noise 520 380 100 60 > "$WORK/noise_compare.txt" ||
    fail "$(cat "$WORK/noise_compare.txt"); the results: $(tr '\r\n\t' '  ' < "$WORK/noise.txt")"
echo "the box's noise signals are the whole still's region's means: $(cat "$WORK/noise_compare.txt")"
DRIVE
e2e_drive "$work/drive.sh" probe
