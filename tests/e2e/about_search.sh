#!/usr/bin/env bash
# The real program under a virtual screen: with the demo playing, Help >
# About raises "About VistrelX" and Return closes it; Edit > Register Search
# raises "Search Registers".
# Usage: about_search.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare
cat > "$work/drive.sh" <<'DRIVE'
# About is the Help menu's last entry: Up from the first wraps to it.
menu_entry_last() {
    xdotool search --name '^VistrelX$' windowfocus
    xdotool key "$1"
    sleep 0.5
    for _ in $(seq 1 "$2"); do xdotool key Up; done
    xdotool key Return
}
menu_entry_last alt+h 1
wait_for '^About VistrelX$' || fail "no About dialog"
about="$(xdotool search --name '^About VistrelX$' | head -1)"
xdotool windowfocus --sync "$about" 2> /dev/null || true
xdotool key Return
for _ in $(seq 1 50); do xdotool search --name '^About VistrelX$' > /dev/null 2>&1 || break; sleep 0.2; done
! xdotool search --name '^About VistrelX$' > /dev/null 2>&1 || fail "About stayed open after Return"
# Edit: Register Search sits above the last entry, View Sensor Data File.
menu_entry_last alt+e 2
wait_for '^Search Registers$' || fail "no Search Registers dialog"
DRIVE
e2e_drive "$work/drive.sh"
