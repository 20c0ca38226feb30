#!/usr/bin/env bash
# The real program under a virtual screen: a console line switches the live
# image to monochrome through vistrel (the window's camera), the image turns
# grey, and apbase (the camera the interpreter host was given) reads the
# same state back.
# Usage: script_states.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare
cat > "$work/drive.sh" <<'DRIVE'
console_line "vistrel.setstate('Monochrome', 1); open('$WORK/state.txt', 'w').write(str(apbase.getstate('Monochrome')))"
shot_until grey grey || fail "after Monochrome 1: $(cat "$WORK/check.txt")"
[ "$(cat "$WORK/state.txt" 2> /dev/null)" = "1" ] || fail "apbase read: $(cat "$WORK/state.txt" 2> /dev/null)"
DRIVE
e2e_drive "$work/drive.sh"
