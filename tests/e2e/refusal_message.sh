#!/usr/bin/env bash
# The real program under a virtual screen: the start-up choices re-open an
# empty raw file. One message box names the file and says it is empty
# (the same words are read from the program's error stream), and answering
# it brings the start-up choices back.
# Usage: refusal_message.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare
: > "$work/empty.raw"
sed -i "s|^Last%20Sensor%20File%201%20Dev=.*|Last%20Sensor%20File%201%20Dev=$work/empty.raw|" \
    "$work/config/Norvane Imaging/VistrelX.conf"

cat > "$work/drive.sh" <<'DRIVE'
source "$HERE/common.sh"
e2e_start
wait_for "Startup Choices" || fail "no start-up choices"
# A busy screen can map the dialog before it takes the keyboard.
sleep 1
before="$(xdotool search --name '^VistrelX$' | sort)"
xdotool key Tab Tab Tab Tab space       # Probe, check box, Sensor..., File..., Re-Open
await_box "$before"
# What the box says also goes to the error stream, where it can be read.
sleep 0.5
told="$(grep -F "cannot be opened" "$WORK/program.log" || true)"
[ "$told" = "The image file \"$WORK/empty.raw\" cannot be opened: the file is empty (zero length)." ] ||
    fail "the box said: $told"
[ "$(xdotool search --name '^VistrelX$' | sort | comm -13 <(echo "$before") - | wc -l)" -eq 1 ] || fail "more than one box"
xdotool windowfocus "$box"
xdotool key Return
wait_for "Startup Choices" || fail "no start-up choices after the box"
e2e_end
DRIVE
WORK="$work" HOME_DATA="$home" PROGRAM="$program" HERE="$here" \
    e2e_screen bash -c 'set -u; source "$1"' drive "$work/drive.sh"
