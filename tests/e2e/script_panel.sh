#!/usr/bin/env bash
# The real program under a virtual screen: a console line adds a spin box to
# the User Control Panel whose setter writes a file; typing 0x1A into the row
# reaches the setter as 26 and the row is drawn anew.
# Usage: script_panel.sh <vistrelx> <data home>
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
# The View menu's n-th enabled entry; without a window manager the keys go
# to the window that has the focus.
view_entry() {
    xdotool search --name '^VistrelX$' windowfocus
    xdotool key alt+v
    sleep 0.5
    for _ in $(seq 2 "$1"); do xdotool key Down; done
    xdotool key Return
    sleep 1
}
wait_for "Startup Choices" || fail "no start-up choices"
xdotool key Tab Tab Tab Tab space       # Probe, check box, Sensor..., File..., Re-Open
wait_for "Startup Wizard" || fail "no wizard"
xdotool key Return
sleep 3
view_entry 11                           # Python Console
view_entry 10                           # User Control Panel
import -window root "$WORK/docks.png"
read -r x y < <(python3 "$HERE/panel_row.py" "$WORK/docks.png" input) || fail "no console input line"
xdotool mousemove "$x" "$y" click 1
sleep 0.3
xdotool type --delay 20 "vistrel.add_spin_box('Setup', 'Sensor', 'Gain', lambda: 10, lambda v: open('$WORK/written.txt', 'w').write(str(v)))"
xdotool key Return
for _ in $(seq 1 20); do
    sleep 0.5
    import -window root "$WORK/before.png"
    python3 "$HERE/panel_row.py" "$WORK/before.png" find > "$WORK/row.txt" && break
done
read -r x y < "$WORK/row.txt" || fail "no row in the panel"
xdotool mousemove "$x" "$y" click 1
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 30 "0x1A"
xdotool key Return
sleep 1
[ "$(cat "$WORK/written.txt" 2> /dev/null)" = "26" ] || fail "the setter got: $(cat "$WORK/written.txt" 2> /dev/null)"
import -window root "$WORK/after.png"
python3 "$HERE/panel_row.py" "$WORK/after.png" differs "$WORK/before.png" "$x" "$y" > "$WORK/check.txt" ||
    fail "the row looks the same: $(cat "$WORK/check.txt")"
kill $pid
wait $pid 2> /dev/null || true
echo "1 passed, 0 failed"
DRIVE
WORK="$work" HOME_DATA="$home" PROGRAM="$program" HERE="$here" xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/drive.sh"
