#!/usr/bin/env bash
# The real program under a virtual screen with the demonstration board in
# the data home's Plugins folder: the probe at start offers its two cameras,
# the chosen one streams after the wizard's Finish, a longer integration
# time written in the Registers dock makes the view brighter, and a snapshot
# saves the still as PNG and TIFF that their own checkers accept, at the
# sensor's size.
# Usage: board_stream.sh <vistrelx> <data home with the board> <camera row> <integration register> <value> <width>x<height>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare
# The board is found by the probe at start, not re-opened from a file.
e2e_probe_at_start

cat > "$work/drive.sh" <<DRIVE
register="$4"
value="$5"
row="$3"
size="$6"
DRIVE
cat >> "$work/drive.sh" <<'DRIVE'
e2e_choose_camera "$row"
await_live_view before
cp "$WORK/before.png" "$KEEP/board_before.png"
before="$(python3 "$HERE/view_mean.py" "$WORK/before.png")"
# Edit > Register Search (above the last entry, View Sensor Data File)
# selects the register in the Registers dock. A click on its row gives the
# tree the keyboard; two Tabs on, past Refresh, is the value line, whose
# Return writes it. View's 10th entry hides the dock again for the samples.
xdotool search --name '^VistrelX$' windowfocus
xdotool key alt+e
sleep 0.5
xdotool key Up Up Return
type_into '^Search Registers$' "$register"
sleep 1
xdotool key Escape
for _ in $(seq 1 20); do
    import -window root "$WORK/dock.png"
    row_at="$(python3 "$HERE/dock_row.py" "$WORK/dock.png")" && break
    row_at=""
    sleep 0.5
done
cp "$WORK/dock.png" "$KEEP/board_dock.png"
[ -n "$row_at" ] || fail "the search selected no row in the Registers dock"
xdotool mousemove $row_at click 1
sleep 0.3
xdotool key Tab Tab ctrl+a
xdotool type --delay 20 "$value"
xdotool key Return
sleep 0.5
import -window root "$KEEP/board_written.png"
view_entry 10
for _ in $(seq 1 30); do
    sleep 0.5
    import -window root "$WORK/after.png"
    after="$(python3 "$HERE/view_mean.py" "$WORK/after.png")"
    python3 -c "import sys; sys.exit(0 if $after > $before + 5 else 1)" && break
done
cp "$WORK/after.png" "$KEEP/board_after.png"
python3 -c "import sys; sys.exit(0 if $after > $before + 5 else 1)" || fail "not brighter: $before -> $after"
echo "view mean $before -> $after"

console_line "apbase.setstate('Save PNG', 1); apbase.setstate('Save 48bpp COLOR TIFF', 1)"
sleep 0.5
snapshot_command
folder="$HOME/Documents/Norvane Imaging"
for _ in $(seq 1 60); do
    png="$(find "$folder" -name 'capture0000*.png' 2> /dev/null | head -1)"
    tif="$(find "$folder" -name 'capture0000*.tif*' 2> /dev/null | head -1)"
    [ -n "$png" ] && [ -n "$tif" ] && break
    sleep 0.5
done
[ -n "$png" ] && [ -n "$tif" ] || fail "the snapshot wrote no PNG and TIFF: $(ls -R "$HOME/Documents" 2> /dev/null)"
sleep 1 # the writer may still be closing the files
pngcheck -q "$png" > "$WORK/pngcheck.txt" 2>&1 || fail "pngcheck: $(cat "$WORK/pngcheck.txt")"
tiffinfo "$tif" > "$WORK/tiffinfo.txt" 2>&1 || fail "tiffinfo: $(cat "$WORK/tiffinfo.txt")"
got="$(identify -format '%wx%h' "$png")"
[ "$got" = "$size" ] || fail "the PNG is $got, not $size"
echo "snapshot $(basename "$png") and $(basename "$tif") at $got"
DRIVE
e2e_drive "$work/drive.sh" probe
