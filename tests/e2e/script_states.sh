#!/usr/bin/env bash
# The real program under a virtual screen. The preset file's Reset runs a
# Python section that turns the live image monochrome through vistrel, and
# its "Color Processing ON", run by Full Auto, one that turns it back through
# apbase: the image goes grey, then coloured. Then a console line switches
# it to monochrome through vistrel (the window's camera), the image turns
# grey, and apbase (the camera the interpreter host was given) reads the
# same state back. A preset's state of real numbers reads back as the
# preset wrote it, also where the user's locale writes a decimal comma.
# Usage: script_states.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare copy
cat > "$home/images/demo_bayer.ini" <<'INI'
[Demo Initialization]
LOG="started"
STATE=AWB Sun,1.5 -0.25 -0.25 -0.125 1.25 -0.125 0 -0.5 1.5
[Reset]
LOAD=Python: grey
[Python: grey]
vistrel.setstate("Monochrome", 1)
[Color Processing ON]
LOAD=Python: colour
[Python: colour]
apbase.setstate("Monochrome", 0)
# The grey filter stays until another is chosen.
apbase.setstate("Filter", 0)
INI
cat > "$work/drive.sh" <<'DRIVE'
menu_entry alt+c 4                      # Command: Play, Pause, Stop, Reset
shot_until reset grey || fail "after Reset: $(cat "$WORK/check.txt")"
menu_entry alt+c 6                      # Initialize, Full Auto
shot_until full_auto playing || fail "after Full Auto: $(cat "$WORK/check.txt")"
console_line "vistrel.setstate('Monochrome', 1); open('$WORK/state.txt', 'w').write(str(apbase.getstate('Monochrome')))"
shot_until grey grey || fail "after Monochrome 1: $(cat "$WORK/check.txt")"
[ "$(cat "$WORK/state.txt" 2> /dev/null)" = "1" ] || fail "apbase read: $(cat "$WORK/state.txt" 2> /dev/null)"
console_line "open('$WORK/sun.txt', 'w').write(apbase.getstate('AWB Sun'))"
for _ in $(seq 1 25); do [ -s "$WORK/sun.txt" ] && break; sleep 0.2; done
[ "$(cat "$WORK/sun.txt" 2> /dev/null)" = "1.5 -0.25 -0.25 -0.125 1.25 -0.125 0 -0.5 1.5" ] ||
    fail "AWB Sun read: $(cat "$WORK/sun.txt" 2> /dev/null)"
DRIVE
e2e_drive "$work/drive.sh"
