#!/usr/bin/env bash
# The real program under a virtual screen, driven by keys alone: the
# start-up choices re-open the demo image, the wizard's Finish plays it, the
# image area shows the demo's bars in order, and after Stop it does not.
# Usage: startup_stream.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
for tool in xvfb-run xdotool import convert identify python3; do
    command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/Norvane Imaging"
cat > "$work/config/Norvane Imaging/VistrelX.conf" <<CONF
[General]
Probe%20at%20Startup=0
Last%20Sensor%20File%201%20Dev=$home/images/demo_bayer.raw

[MainWindow]
size=@Size(900 640)
pos=@Point(0 0)
CONF

cat > "$work/drive.sh" <<'DRIVE'
set -u
export XDG_CONFIG_HOME="$WORK/config" MI_HOME="$HOME_DATA" ASAN_OPTIONS=detect_leaks=0
cd "$WORK"
"$PROGRAM" > "$WORK/program.log" 2>&1 &
pid=$!
fail() { echo "$1"; tail -5 "$WORK/program.log"; kill $pid 2> /dev/null; exit 1; }
wait_for() { for _ in $(seq 1 150); do xdotool search --name "$1" > /dev/null 2>&1 && return 0; sleep 0.2; done; return 1; }
# Screenshots until the check passes, for at most 30 s.
shot_until() {
    for n in $(seq 1 60); do
        import -window root "$WORK/$1.png"
        python3 "$HERE/bars.py" "$WORK/$1.png" "$@" > "$WORK/check.txt" && return 0
        sleep 0.5
    done
    return 1
}
wait_for "Startup Choices" || fail "no start-up choices"
xdotool key Tab Tab Tab Tab space       # Probe, check box, Sensor..., File..., Re-Open
wait_for "Startup Wizard" || fail "no wizard"
xdotool key Return                      # Finish, with Play on Start ticked
shot_until playing || fail "while playing: $(cat "$WORK/check.txt")"
# Without a window manager the keys go to the window that has the focus.
xdotool search --name '^VistrelX$' windowfocus
xdotool key alt+c                       # Command menu: Play, Pause, Stop
sleep 0.5
xdotool key Down Down
sleep 0.3
xdotool key Return
shot_until stopped "$WORK/playing.png" || fail "after Stop: $(cat "$WORK/check.txt")"
kill $pid
wait $pid 2> /dev/null || true
echo "1 passed, 0 failed"
DRIVE
WORK="$work" HOME_DATA="$home" PROGRAM="$program" HERE="$here" xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/drive.sh"
