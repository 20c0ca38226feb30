# Shared by the end-to-end scripts: the screen tools, a work folder whose
# settings store re-opens the demo image, and the start of every drive: the
# program started, the start-up choices re-opening the demo and the wizard's
# Finish playing it.

# e2e_setup: sets $work (removed on exit); exits 77 when a tool is missing.
e2e_setup() {
    local home="$1"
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

# e2e_run <program> <data home> <drive script>: the drive script under a
# virtual screen, after e2e_start.
e2e_run() {
    WORK="$work" HOME_DATA="$2" PROGRAM="$1" HERE="$here" xvfb-run -a -s "-screen 0 1024x768x24" \
        bash -c 'set -u; source "$HERE/common.sh"; e2e_start; source "$0"' "$3"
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
