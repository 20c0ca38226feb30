#!/usr/bin/env bash
# The real program under a virtual screen: a console line switches the live
# image to monochrome through vistrel (the window's camera), the image turns
# grey, and apbase (the camera the interpreter host was given) reads the
# same state back.
# Usage: script_states.sh <vistrelx> <data home>
set -euo pipefail
source "$(dirname "$0")/common.sh"
e2e_setup "$@"
cat > "$work/drive.sh" <<'DRIVE'
shot_until playing || fail "while playing: $(cat "$WORK/check.txt")"
console_line "vistrel.setstate('Monochrome', 1); open('$WORK/state.txt', 'w').write(str(apbase.getstate('Monochrome')))"
shot_until grey || fail "after Monochrome 1: $(cat "$WORK/check.txt")"
[ "$(cat "$WORK/state.txt" 2> /dev/null)" = "1" ] || fail "apbase read: $(cat "$WORK/state.txt" 2> /dev/null)"
kill $pid
wait $pid 2> /dev/null || true
echo "1 passed, 0 failed"
DRIVE
e2e_run "$work/drive.sh"
