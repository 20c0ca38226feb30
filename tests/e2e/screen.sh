# Shared by the end-to-end scripts (sourced): the tools they need, a
# settings folder that re-opens the demo image, and the steps of a run under
# the virtual screen.

# Exits with the skip code when a screen tool is missing.
require_screen_tools() {
    for tool in xvfb-run xdotool import convert identify python3; do
        command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
    done
}

# A work folder of the run's own in $work, removed when the script exits.
make_work() {
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
}

# write_settings <work folder> <data home>
write_settings() {
    mkdir -p "$1/config/Norvane Imaging"
    cat > "$1/config/Norvane Imaging/VistrelX.conf" <<CONF
[General]
Probe%20at%20Startup=0
Last%20Sensor%20File%201%20Dev=$2/images/demo_bayer.raw

[MainWindow]
size=@Size(900 640)
pos=@Point(0 0)
CONF
}

# ---- inside the virtual screen (WORK, HOME_DATA, PROGRAM and HERE set) ----

start_program() {
    export XDG_CONFIG_HOME="$WORK/config" MI_HOME="$HOME_DATA" ASAN_OPTIONS=detect_leaks=0
    cd "$WORK"
    "$PROGRAM" > "$WORK/program.log" 2>&1 &
    pid=$!
}
fail() { echo "$1"; tail -5 "$WORK/program.log"; kill $pid 2> /dev/null; exit 1; }
wait_for() { for _ in $(seq 1 150); do xdotool search --name "$1" > /dev/null 2>&1 && return 0; sleep 0.2; done; return 1; }
# Screenshots until the check passes, for at most 30 s:
# shot_until <name> playing | shot_until <name> stopped <playing shot>
shot_until() {
    local name="$1"
    shift
    for _ in $(seq 1 60); do
        import -window root "$WORK/$name.png"
        python3 "$HERE/bars.py" "$WORK/$name.png" "$@" > "$WORK/check.txt" && return 0
        sleep 0.5
    done
    return 1
}
# The start-up choices re-open the demo image and the wizard's Finish plays it.
reopen_and_play() {
    wait_for "Startup Choices" || fail "no start-up choices"
    xdotool key Tab Tab Tab Tab space   # Probe, check box, Sensor..., File..., Re-Open
    wait_for "Startup Wizard" || fail "no wizard"
    xdotool key Return                  # Finish, with Play on Start ticked
    shot_until playing playing || fail "while playing: $(cat "$WORK/check.txt")"
}
stop_program() {
    kill $pid
    wait $pid 2> /dev/null || true
    echo "1 passed, 0 failed"
}
