#!/usr/bin/env bash
# The real program under a virtual screen: a long preset run from the
# Presets dialog ("preset"), or a long statement typed into the Python
# console ("console"), brings up the box that offers to stop it. Once the
# box has the keyboard, Esc pressed there stops the run where it is: the
# preset's last line, or the statement's last step, never runs, and the
# window answers again long before the run would end.
# Usage: stop_box_esc.sh <vistrelx> <data home> preset|console
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare copy
# Two minutes of DELAY; the mark after them is left only by a run that went
# past the stop. The run is long beside the budgets below (each a minute at
# most, waiting for a window or a file), so that a loaded machine's slow
# turns leave a stopped run well apart from one that ran to its end. The
# wizard runs the short section of its own.
long_wait="$(for _ in $(seq 1 24); do echo "DELAY=5000"; done)"
cat > "$home/images/demo_bayer.ini" <<INI
[Demo Initialization]
LOG="started"
[Long Wait]
$long_wait
PYTHON=open(r'$work/ran_past.txt', 'w').write('x')
INI

cat > "$work/drive.sh" <<DRIVE
run="$3"
DRIVE
cat >> "$work/drive.sh" <<'DRIVE'
# The "VistrelX" windows on the screen that are not in the given list.
new_boxes() { xdotool search --name '^VistrelX$' 2> /dev/null | sort | comm -13 <(echo "$1") -; }

# Without a window manager the window that has the keyboard is the one
# with the input focus; keys pressed before the box has it land elsewhere.
await_keyboard() {
    for _ in $(seq 1 150); do
        [ "$(xdotool getwindowfocus 2> /dev/null)" = "$1" ] && return 0
        sleep 0.2
    done
    fail "the stop box never took the keyboard"
}

if [ "$run" = preset ]; then
    open_presets
    before="$(xdotool search --name '^VistrelX$' | sort)"
    run_section Long
else
    console_line "1"                    # the console shown, and its line found
    sleep 1
    before="$(xdotool search --name '^VistrelX$' | sort)"
    console_line "import time; exec('end = time.time() + 120\\nwhile time.time() < end: pass\\nopen(r\"$WORK/ran_past.txt\", \"w\").write(\"x\")')"
fi
started=$SECONDS
await_box "$before"
stop_box="$box"
await_keyboard "$stop_box"
xdotool key Escape
pressed=$SECONDS

if [ "$run" = preset ]; then
    # The run ends with one message (a preset left to its end shows none).
    told=""
    for _ in $(seq 1 300); do
        told="$(new_boxes "$before" | grep -vx "$stop_box" | head -1 || true)"
        [ -n "$told" ] && break
        sleep 0.2
    done
    [ -n "$told" ] || fail "no message that the preset stopped, $((SECONDS - pressed)) s after Esc"
    xdotool windowfocus --sync "$told" 2> /dev/null || true
    xdotool key Return
else
    # The console takes the next statement at once.
    console_line "open(r'$WORK/after.txt', 'w').write('x')"
    for _ in $(seq 1 300); do [ -e "$WORK/after.txt" ] && break; sleep 0.2; done
    [ -e "$WORK/after.txt" ] || fail "the console took no statement $((SECONDS - pressed)) s after Esc"
fi
ended=$SECONDS
[ ! -e "$WORK/ran_past.txt" ] || fail "the run went on past Esc to its end"
[ $((ended - started)) -lt 100 ] || fail "the run lasted $((ended - started)) s, Esc did not end it"
echo "stopped $((ended - pressed)) s after Esc"
DRIVE
e2e_drive "$work/drive.sh"
