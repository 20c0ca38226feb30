#!/usr/bin/env bash
# The real program under a virtual screen, driven by keys alone. With the
# demo playing and turned grey, File ▸ Grab Image starts a still capture;
# Command ▸ Initialize while it runs loads nothing (the image stays grey),
# the next Grab Image ends the capture and the stream goes on, and
# Initialize once the capture is over turns the image coloured again.
# Usage: default_during_still.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare copy
cat > "$home/images/demo_bayer.ini" <<'INI'
[Demo Initialization]
STATE = Monochrome, 0
STATE = Filter, 0
INI

cat > "$work/drive.sh" <<'DRIVE'
# Writes "<capture state> <monochrome>" as the program holds them.
states() {
    rm -f "$WORK/states.txt"
    console_line "open('$WORK/states.txt', 'w').write('%d %d' % (apbase.getstate('Capture State'), apbase.getstate('Monochrome')))"
    for _ in $(seq 1 20); do [ -s "$WORK/states.txt" ] && break; sleep 0.3; done
    cat "$WORK/states.txt" 2> /dev/null
}
console_line "apbase.setstate('Monochrome', 1)"
shot_until grey grey || fail "after Monochrome 1: $(cat "$WORK/check.txt")"
# File ▸ Grab Image: up past Exit and the Snapshot menu.
grab_command() {
    xdotool search --name '^VistrelX$' windowfocus
    xdotool key alt+f
    sleep 0.5
    xdotool key Up Up Up
    sleep 0.3
    xdotool key Return
    sleep 1
}
grab_command
menu_entry alt+c 4                      # Command: Play, Pause, Stop, Initialize
got="$(states)"
case "$got" in
    "0 "*) fail "no capture running at Initialize: $got" ;;
    *" 1") ;;
    *) fail "Initialize loaded its section during the capture: $got" ;;
esac
grab_command
shot_until after_grab grey || fail "after the second Grab Image: $(cat "$WORK/check.txt")"
[ "$(states)" = "0 1" ] || fail "after the capture: $(cat "$WORK/states.txt" 2> /dev/null)"
menu_entry alt+c 4
shot_until initialized playing || fail "after Initialize: $(cat "$WORK/check.txt")"
[ "$(states)" = "0 0" ] || fail "after Initialize: $(cat "$WORK/states.txt" 2> /dev/null)"
DRIVE
e2e_drive "$work/drive.sh"
