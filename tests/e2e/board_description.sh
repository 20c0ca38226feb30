#!/usr/bin/env bash
# The real program under a virtual screen with the demonstration board in
# the data home's Plugins folder: the start-up choices' Sensor... opens one
# of the home's demo descriptions, and the board's camera of that sensor
# streams with it after the wizard's Finish.
# Usage: board_description.sh <vistrelx> <data home with the board> <description file name>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare

# Typed through a link in the run's folder: the file dialog reads a typed
# '*', '?' or '[' as a filter and a typed tab as a move to the next field,
# and the checkout's folder may hold any of them.
ln -s "$home/sensor_data" "$work/sensor_data"
printf 'description=%q\n' "$work/sensor_data/$3" >"$work/drive.sh"
cat >> "$work/drive.sh" <<'DRIVE'
wait_for "Startup Choices" || fail "no start-up choices"
xdotool windowfocus --sync "$(xdotool search --name 'Startup Choices' | head -1)" 2> /dev/null || true
sleep 0.5
xdotool key Tab Tab space               # Probe, check box, Sensor...
# The file name line has the keyboard when the dialog opens.
type_into "Open Sensor Data File" "$description"
wait_for "Startup Wizard" || fail "no wizard: $(grep -i 'board\|found\|cannot' "$WORK/program.log" | tail -3)"
e2e_finish_wizard
await_live_view view
echo "streaming with $description"
DRIVE
e2e_drive "$work/drive.sh" probe
