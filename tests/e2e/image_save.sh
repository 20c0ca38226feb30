#!/usr/bin/env bash
# The real program under a virtual screen, driven by keys alone: with the
# demo playing, "Image Control" is opened on "Image Save Options", a path in
# a temporary folder is typed, automatic saving unticked and "TIFF" ticked;
# a snapshot from the File menu waits until "Save" writes it. The TIFF opens
# in a standard tool and holds the demo image, the page lists the files
# written, and "Done" brings the stream back. The page's screenshot is kept
# beside the test.
# Usage: image_save.sh <vistrelx> <data home> <folder for the screenshot>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
e2e_args_keep "$@"
e2e_prepare
mkdir -p "$work/shots"

cat > "$work/drive.sh" <<'DRIVE'
open_image_control image_save_open.png
xdotool windowmove "$dialog" 400 100
xdotool windowfocus "$dialog"
sleep 0.3
# The focus starts in the page tree: its third page. Then the chain runs
# Refresh, the raw list, the RGB list (its first enabled row, PNG), the
# text box, the path and the automatic-save box.
xdotool key Down Down
sleep 0.3
xdotool key Tab Tab Tab
sleep 0.2
xdotool key Down space                  # TIFF
xdotool key Tab Tab ctrl+a
xdotool type "$WORK/shots/still"
xdotool key Tab space                   # automatic save off
sleep 0.3
snapshot_command
xdotool windowfocus "$dialog"
sleep 0.3
xdotool key Tab Tab Tab                 # past the mouse rectangle box and Browse to Save
# Save does nothing until the still waits, so it is pressed until it writes.
for _ in $(seq 1 60); do
    [ -e "$WORK/shots/still.tif" ] && break
    xdotool key space
    sleep 0.5
done
[ -e "$WORK/shots/still.tif" ] || fail "Save wrote no TIFF: $(ls "$WORK/shots")"
size="$(identify -format '%m %w %h' "$WORK/shots/still.tif")" || fail "identify cannot open the TIFF"
[ "$size" = "TIFF 320 240" ] || fail "the saved still is $size"
python3 "$HERE/bars.py" "$WORK/shots/still.tif" saved > "$WORK/check.txt" || fail "saved still: $(cat "$WORK/check.txt")"
# The file pane, copied out through the clipboard, names every file written.
ls "$WORK/shots" | sort > "$WORK/written.txt"
xdotool key Tab
for _ in $(seq 1 20); do
    xdotool key ctrl+a ctrl+c
    sleep 0.3
    xclip -o -selection clipboard 2> /dev/null | sort > "$WORK/pane.txt" || true
    cmp -s "$WORK/pane.txt" "$WORK/written.txt" && break
done
cmp -s "$WORK/pane.txt" "$WORK/written.txt" || fail "the page lists $(cat "$WORK/pane.txt") for $(cat "$WORK/written.txt")"
keep_window_shot "$dialog" image_save_files.png
xdotool key Tab Tab space                # past Folder to Done
xdotool windowmove "$dialog" 200 450
shot_until done playing || fail "after Done: $(cat "$WORK/check.txt")"
DRIVE
e2e_drive "$work/drive.sh"
