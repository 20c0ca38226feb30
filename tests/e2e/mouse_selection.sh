#!/usr/bin/env bash
# The real program under a virtual screen: with the demo playing and "Save
# Selection Rectangle" set from the console, Select ▸ Select Rectangle is
# chosen from the keyboard and a box of 37 x 21 pixels dragged with the
# mouse on the live view; File ▸ Snapshot ▸ Snapshot then saves the raw
# still and its description at the size of the box.
# Usage: mouse_selection.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare

cat > "$work/drive.sh" <<'DRIVE'
console_line "apbase.setstate('Save Selection Rectangle', 1)"
# The console's dock moves the view: the image is looked for where it is now.
image_at bars.py box
menu_entry alt+s 4                      # Select Rectangle
# From image pixel 61, 41 to 97, 61, through a point between, the button held.
drag_box 61 41 97 61
snapshot_command
await_first_still
bytes="$(stat -c %s "$folder/capture0000.raw")"
[ "$bytes" = 1554 ] || fail "the raw still holds $bytes bytes, not 37 x 21 x 2"
grep -Eq 'Width += 37$' "$folder/capture0000_info.txt" && grep -Eq 'Height += 21$' "$folder/capture0000_info.txt" ||
    fail "the description gives $(grep -E 'Width|Height' "$folder/capture0000_info.txt" | tr '\n' ' ')"
snapshot_command
DRIVE
e2e_drive "$work/drive.sh"
