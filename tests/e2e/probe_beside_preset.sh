#!/usr/bin/env bash
# The real program under a virtual screen on the demonstration board. A
# console statement starts a thread that runs a minute-long preset of
# DELAYs; its stop box comes up beside the window, which goes on: while the
# preset waits, the console takes the next statement at once, and
# Probe for Devices brings the camera choice up long before the preset's
# end; the preset's thread has then ended early, answering False.
# Usage: probe_beside_preset.sh <vistrelx> <data home with the board>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare
e2e_probe_at_start
{
    echo "[Long]"
    echo "PYTHON=open(r'$work/started.txt', 'w').write('x')"
    for _ in $(seq 1 12); do echo "DELAY=5000"; done
} > "$work/long.ini"
cat > "$work/drive.sh" <<'DRIVE'
e2e_choose_camera 0
await_live_view before
# The answer is written once the preset has ended, the file made only then.
console_line "import threading, apbase; done = lambda ran: open(r'$WORK/ended.txt', 'w').write(repr(ran)); threading.Thread(target=lambda: done(apbase.load_preset(r'$WORK/long.ini', 'Long'))).start()"
await_written "$WORK/started.txt" 30 || fail "the thread's preset did not start"

# The thread's stop box comes up a second into its run, beside the window
# (a second "VistrelX" window shown), and leaves the console the keyboard.
end=$((SECONDS + 20))
until [ "$(xdotool search --onlyvisible --name '^VistrelX$' | wc -l)" -ge 2 ]; do
    [ $SECONDS -lt $end ] || fail "no stop box for the thread's preset"
    sleep 0.2
done

# Bounds far below the preset's minute, generous for a loaded machine.
console_line "open(r'$WORK/taken.txt', 'w').write('x')"
await_written "$WORK/taken.txt" 15 || fail "the console took no statement while the thread's preset waited"
[ ! -e "$WORK/ended.txt" ] || fail "the thread's preset ended before the probe: $(cat "$WORK/ended.txt")"

picked=$SECONDS
# File > Probe for Devices: the fourth entry offered, below the three
# Open commands (the additional presets and the register list are not).
menu_entry alt+f 4
end=$((SECONDS + 20))
until xdotool search --name 'Choose a Camera' > /dev/null 2>&1; do
    [ $SECONDS -lt $end ] || fail "no camera choice 20 s after Probe for Devices beside the thread's preset"
    sleep 0.2
done
echo "camera choice $((SECONDS - picked)) s after Probe for Devices"
await_written "$WORK/ended.txt" 20 || fail "the thread's preset did not end after Probe for Devices"
[ "$(cat "$WORK/ended.txt")" = "False" ] || fail "the thread's preset answered $(cat "$WORK/ended.txt")"
DRIVE
e2e_drive "$work/drive.sh" probe
