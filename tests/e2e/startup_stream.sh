#!/usr/bin/env bash
# The real program under a virtual screen, driven by keys alone: the
# start-up choices re-open the demo image, the wizard's Finish plays it, the
# image area shows the demo's bars, and after Stop it does not.
# Usage: startup_stream.sh <vistrelx> <data home>
set -euo pipefail
program="$1"
home="$2"
for tool in xvfb-run xdotool import convert python3; do
    command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work="$(mktemp -d)"
trap 'cat "$work/program.log" 2>/dev/null | tail -20; rm -rf "$work"' EXIT
mkdir -p "$work/config/Norvane Imaging"
cat > "$work/config/Norvane Imaging/VistrelX.conf" <<CONF
[General]
Probe%20at%20Startup=0
Last%20Sensor%20File%201%20Dev=$home/images/demo_bayer.raw
CONF

cat > "$work/drive.sh" <<'DRIVE'
set -u
export XDG_CONFIG_HOME="$WORK/config" MI_HOME="$HOME_DATA" ASAN_OPTIONS=detect_leaks=0
cd "$WORK"
"$PROGRAM" > "$WORK/program.log" 2>&1 &
pid=$!
wait_for() { for _ in $(seq 1 100); do xdotool search --name "$1" > /dev/null 2>&1 && return 0; sleep 0.2; done; return 1; }
wait_for "Startup Choices" || { echo "no start-up choices"; kill $pid; exit 1; }
xdotool key Tab Tab Tab Tab space       # Probe, check box, Sensor..., File..., Re-Open
wait_for "Startup Wizard" || { echo "no wizard"; kill $pid; exit 1; }
xdotool key Return                      # Finish, with Play on Start ticked
sleep 5
import -window root "$WORK/playing.png"
# Without a window manager the keys go to the window that has the focus.
xdotool search --name '^VistrelX$' windowfocus
xdotool key alt+c                       # Command menu: Play, Pause, Stop
sleep 0.5
xdotool key Down Down
sleep 0.3
xdotool key Return
sleep 2
import -window root "$WORK/stopped.png"
kill $pid
wait $pid 2> /dev/null || true
DRIVE
WORK="$work" HOME_DATA="$home" PROGRAM="$program" xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/drive.sh"

# The demo's eight bars get darker from left to right whatever the colour
# processing: the black bar is found, the others sampled from its place.
python3 - "$work/playing.png" "$work/stopped.png" <<'CHECK'
import subprocess, sys

def load(path):
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True, text=True).stdout
    w, h = map(int, size.split())
    return w, h, data

def luma(img, x0, y0, n=8):
    w, _, data = img
    total = 0
    for y in range(y0, y0 + n):
        for x in range(x0, x0 + n):
            i = (y * w + x) * 3
            total += 0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2]
    return total / (n * n)

# The right end of the first long black run: the black bar ends the row.
def image_box(img):
    w, h, data = img
    for y in range(60, min(h, 400)):
        run = 0
        for x in range(0, min(w, 600) + 1):
            i = (y * w + x) * 3
            if x < min(w, 600) and data[i:i + 3] == b"\0\0\0":
                run += 1
                continue
            if run >= 36:
                return x - 320, y
            run = 0
    return None

playing, stopped = load(sys.argv[1]), load(sys.argv[2])
found = image_box(playing)
if not found:
    sys.exit("no image in the view while playing")
left, top = found
levels = [luma(playing, left + 40 * i + 16, top + 60) for i in range(8)]
print("bar levels while playing:", [round(v) for v in levels])
if levels[0] < 120 or levels[7] > 30:
    sys.exit("the bars are not there")
if any(levels[i + 1] > levels[i] + 12 for i in range(7)):
    sys.exit("the bars are not in their order")
after = [luma(stopped, left + 40 * i + 16, top + 60) for i in range(8)]
print("same places after Stop:", [round(v) for v in after])
if max(after) - min(after) > 12:
    sys.exit("the image area still shows the bars after Stop")
print("1 passed, 0 failed")
CHECK
