#!/usr/bin/env bash
# The real program under a virtual screen, driven by keys alone, with the
# demo data home as it ships: the demo's presets (its default initialisation
# loaded by the wizard) are listed in the Presets dialog; "Monochrome" run
# from there turns the live image grey, and the Python section
# "Python: Colour" brings the colours back.
# Usage: presets_demo.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare

cat > "$work/drive.sh" <<'DRIVE'
open_presets
run_section Mono
shot_until grey grey || fail "after Monochrome: $(cat "$WORK/check.txt")"
sleep 1
run_section Py
shot_until colour playing || fail "after Python: Colour: $(cat "$WORK/check.txt")"
DRIVE
e2e_drive "$work/drive.sh"
