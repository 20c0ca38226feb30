#!/usr/bin/env bash
# The real program under a virtual screen with the demonstration board in
# the data home's Plugins folder: the camera chosen from the probe at start
# streams after the wizard's Finish, and the view shows the board's colour
# bars in their colours, the grey bar and the ramp below grey.
# Usage: board_colours.sh <vistrelx> <data home with the board> <camera row> [screenshot folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
keep="${4:-}"
[ -z "$keep" ] || mkdir -p "$keep"
source "$here/common.sh"
e2e_prepare
# The board is found by the probe at start, not re-opened from a file.
e2e_probe_at_start

echo "row=\"$3\"" > "$work/drive.sh"
cat >> "$work/drive.sh" <<'DRIVE'
e2e_choose_camera "$row"
for _ in $(seq 1 60); do
    import -window root "$WORK/view.png"
    python3 "$HERE/view_bars.py" "$WORK/view.png" > "$WORK/check.txt" && break
    sleep 0.5
done
cp "$WORK/view.png" "$KEEP/board_colours_$row.png"
python3 "$HERE/view_bars.py" "$WORK/view.png" > "$WORK/check.txt" || fail "the view: $(cat "$WORK/check.txt")"
cat "$WORK/check.txt"
DRIVE
e2e_drive "$work/drive.sh" probe
