# Shared by the end-to-end scripts: the screen tools, a work folder whose
# settings store re-opens the demo image, and the start of every drive: the
# program started, the start-up choices re-opening the demo and the wizard's
# Finish playing it.

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# e2e_setup <vistrelx> <data home>: sets $program, $home and $work (removed
# on exit); exits 77 when a tool is missing.
e2e_setup() {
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
}

# e2e_run <drive script>: the drive script under a virtual screen, after
# e2e_start.
e2e_run() {
    WORK="$work" HOME_DATA="$home" PROGRAM="$program" HERE="$here" xvfb-run -a -s "-screen 0 1024x768x24" \
        bash -c 'set -u; source "$HERE/common.sh"; e2e_start; source "$0"' "$1"
}

# Under the virtual screen: starts the program ($pid) and plays the demo.
e2e_start() {
    export XDG_CONFIG_HOME="$WORK/config" MI_HOME="$HOME_DATA" ASAN_OPTIONS=detect_leaks=0
    cd "$WORK"
    "$PROGRAM" > "$WORK/program.log" 2>&1 &
    pid=$!
    wait_for "Startup Choices" || fail "no start-up choices"
    xdotool key Tab Tab Tab Tab space       # Probe, check box, Sensor..., File..., Re-Open
    wait_for "Startup Wizard" || fail "no wizard"
    xdotool key Return                      # Finish, with Play on Start ticked
}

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

# Shows the Python console (the View menu's 11th entry) and runs one line in it.
console_line() {
    [ -n "${console_at:-}" ] || {
        view_entry 11
        import -window root "$WORK/console.png"
        console_at="$(python3 "$HERE/panel_row.py" "$WORK/console.png" input)" || fail "no console input line"
    }
    xdotool mousemove $console_at click 1
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 20 "$1"
    xdotool key Return
}

# Screenshots until bars.py's check passes, for at most 30 s.
shot_until() {
    for n in $(seq 1 60); do
        import -window root "$WORK/$1.png"
        python3 "$HERE/bars.py" "$WORK/$1.png" "$@" > "$WORK/check.txt" && return 0
        sleep 0.5
    done
    return 1
}
