# Shared steps of the end-to-end runs, sourced by each script: the tools, a
# private settings folder whose start-up choices re-open the demo image, and
# under the virtual screen the program started and the demo played.

e2e_need_tools() {
    for tool in xvfb-run xdotool xclip import convert identify python3; do
        command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
    done
}

# ImageMagick names its formats through the C library's case folding: under
# a Turkish locale "TIFF" is no name it knows. The checking tools, and the
# picture checks in Python that call them, run in the C locale; the program
# under test keeps the environment's.
identify() { LC_ALL=C command identify "$@"; }
convert() { LC_ALL=C command convert "$@"; }
import() { LC_ALL=C command import "$@"; }
python3() { LC_ALL=C command python3 "$@"; }

# The arguments of the scripts that keep screenshots: the program, the data
# home and the folder for the screenshots, made here.
e2e_args_keep() {
    program="$1"
    home="$2"
    keep="$3"
    mkdir -p "$keep"
}

# Skips without the tools; sets work: a folder removed on exit, holding the
# settings. With "copy" the data home is first copied into the work folder,
# so that a script may change its files; with "fresh" the settings store is
# left empty, as on a user's first start.
e2e_prepare() {
    e2e_need_tools
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    if [ "${1:-}" = copy ]; then
        # The board's data home links the demo's folders in: copied as links,
        # a script's change would reach the checkout's own files.
        cp -rL "$home" "$work/data"
        home="$work/data"
    fi
    mkdir -p "$work/config/Norvane Imaging"
    [ "${1:-}" = fresh ] && return 0
    # The path in quotes: unquoted, the settings store reads a ',' in the
    # checkout's folder as a list of values.
    cat > "$work/config/Norvane Imaging/VistrelX.conf" <<CONF
[General]
Probe%20at%20Startup=0
Last%20Sensor%20File%201%20Dev="$home/images/demo_bayer.raw"

[MainWindow]
size=@Size(900 640)
pos=@Point(0 0)
CONF
}

# After e2e_prepare: the start probes for the board's cameras instead of
# re-opening the demo image.
e2e_probe_at_start() {
    sed -i 's/^Probe%20at%20Startup=0/Probe%20at%20Startup=1/; /^Last%20Sensor/d' "$work/config/Norvane Imaging/VistrelX.conf"
}

# Runs the command under a virtual screen. The search for a free display
# starts from a number drawn for the run: a run that starts as the one before
# it ends could otherwise take the number whose server is still going away
# (once a program found no screen there). By default the server resets when
# its last client leaves, and the readiness probe below is such a client: a
# program that connects while the server resets is refused and, having no
# second try, aborts ("Could not load the Qt platform plugin"). -noreset
# keeps the server as it is for the whole run. The server's own log is kept
# in the run's folder for a start that fails anyway.
e2e_screen() {
    xvfb-run -n $((100 + RANDOM % 800)) -a -e "$work/xvfb.log" -s "-screen 0 1024x768x24 -noreset" "$@"
}

# Under the virtual screen: starts the program, plays the demo (unless the
# second argument is "probe": the steps then start from the probe at start),
# runs the steps of the given file and ends the program.
e2e_drive() {
    local play=e2e_play_demo
    [ "${2:-}" = probe ] && play=true
    WORK="$work" HOME_DATA="$home" PROGRAM="$program" HERE="$here" KEEP="${keep:-$work}" \
        e2e_screen bash -c 'set -u; source "$HERE/common.sh"; e2e_start; '"$play"'; source "$1"; e2e_end' drive "$1"
}

# ---- under the virtual screen -------------------------------------------------------

# The program's home is an empty folder of the run (no documents folder), so
# that the default capture folder is made there, never in the user's home.
e2e_start() {
    export XDG_CONFIG_HOME="$WORK/config" MI_HOME="$HOME_DATA" ASAN_OPTIONS=detect_leaks=0
    mkdir -p "$WORK/home"
    export HOME="$WORK/home"
    cd "$WORK"
    # The screen answers a client before the program, which has no second try, is started.
    for _ in $(seq 1 50); do xdotool getdisplaygeometry > /dev/null 2>&1 && break; sleep 0.2; done
    "$PROGRAM" > "$WORK/program.log" 2>&1 &
    pid=$!
}

fail() {
    echo "$1"
    e2e_start_failure
    echo "windows: $(xdotool search --name '.' getwindowname %@ 2> /dev/null | sort -u | tr '\n' '|')"
    sanitizer_report || tail -5 "$WORK/program.log"
    kill $pid 2> /dev/null
    exit 1
}

# The first sanitizer report of the program's log with its top frames;
# fails when there is none.
sanitizer_report() { grep -m1 -A4 "ERROR: AddressSanitizer\|runtime error:" "$WORK/program.log" 2> /dev/null; }

# A program that is gone before the step that failed: says so, and when it
# could not reach the screen, what the screen's server logged.
e2e_start_failure() {
    kill -0 "$pid" 2> /dev/null && return 0
    local code=0
    wait "$pid" 2> /dev/null || code=$?
    echo "the program ended (exit code $code) before this step"
    grep -q "platform plugin" "$WORK/program.log" 2> /dev/null || return 0
    echo "the program could not connect to the virtual screen $DISPLAY; the screen's log:"
    sed 's/^/    /' "$WORK/xvfb.log" 2> /dev/null | tail -20
}

wait_for() { for _ in $(seq 1 150); do xdotool search --name "$1" > /dev/null 2>&1 && return 0; sleep 0.2; done; return 1; }

# A message box is the one "VistrelX" window that is not in the given list
# (taken with `xdotool search --name '^VistrelX$' | sort` before it came);
# sets box to it, or fails after 30 s.
await_box() {
    box=""
    for _ in $(seq 1 150); do
        box="$(xdotool search --name '^VistrelX$' | sort | comm -13 <(echo "$1") - | head -1)"
        [ -n "$box" ] && return 0
        sleep 0.2
    done
    fail "no message box"
}

# Screenshots until the check passes, for at most 30 s:
# shot_until <name> playing|grey | shot_until <name> stopped <playing shot>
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

# The n-th enabled entry of the menu that the key opens (alt+v: View,
# alt+c: Command); without a window manager the keys go to the window that
# has the focus.
menu_entry() {
    xdotool search --name '^VistrelX$' windowfocus
    xdotool key "$1"
    sleep 0.5
    for _ in $(seq 2 "$2"); do xdotool key Down; done
    xdotool key Return
    sleep 1
}

view_entry() { menu_entry alt+v "$1"; }

# File ▸ Snapshot ▸ Snapshot: the File menu opened, up past Exit to the
# Snapshot menu, its first entry.
snapshot_command() {
    xdotool search --name '^VistrelX$' windowfocus
    xdotool key alt+f
    sleep 0.5
    xdotool key Up Up Right
    sleep 0.3
    xdotool key Return
}

# Sets folder to the default capture folder once the first still's raw file
# and description are there, for at most 30 s; fails naming what the home holds.
await_first_still() {
    folder="$HOME/Documents/Norvane Imaging"
    for _ in $(seq 1 60); do
        [ -e "$folder/capture0000.raw" ] && [ -e "$folder/capture0000_info.txt" ] && return 0
        sleep 0.5
    done
    fail "no still in the default folder: $(ls -R "$HOME")"
}

# Screenshots the given name until the check (a script beside this one,
# given the screenshot and the arguments) prints a place, for at most 20 s;
# sets x and y to it, or fails with the text and what the check saw.
spot_on_screen() {
    local name="$1" failure="$2" script="$3"
    shift 3
    for _ in $(seq 1 40); do
        import -window root "$WORK/$name.png"
        python3 "$HERE/$script" "$WORK/$name.png" "$@" > "$WORK/spot.txt" && read -r x y < "$WORK/spot.txt" && return 0
        sleep 0.5
    done
    fail "$failure: $(cat "$WORK/spot.txt")"
}

# The place of the image in the view (the check prints it): sets left and top.
image_at() {
    local script="$1"
    shift
    spot_on_screen view "no image in the view" "$script" "$@"
    left="$x"
    top="$y"
}

# A box dragged with the left button from image pixel x0, y0 to x1, y1 of
# the image at left, top, through a point between.
drag_box() {
    xdotool mousemove $((left + $1)) $((top + $2)) mousedown 1
    sleep 0.3
    xdotool mousemove $((left + ($1 + $3) / 2)) $((top + ($2 + $4) / 2))
    sleep 0.3
    xdotool mousemove $((left + $3)) $((top + $4))
    sleep 0.3
    xdotool mouseup 1
    sleep 0.5
}

# View > Presets (the enabled entries: Toolbar, two user toolbars, labels,
# Info, the two controls, Presets), moved below the view; sets dialog to it.
open_presets() {
    view_entry 8
    wait_for '^Presets$' || fail "no Presets dialog"
    dialog="$(xdotool search --name '^Presets$' | head -1)"
    xdotool windowmove "$dialog" 200 450
}

# Runs the Presets dialog's section whose name starts with the text: the
# section list has the focus, and typing a name's start picks its row.
run_section() {
    xdotool windowfocus --sync "$dialog" 2> /dev/null || true
    sleep 0.5
    xdotool type --delay 50 "$1"
    sleep 0.2
    xdotool key Return
}

# Shows the Python console (the View menu's 11th entry) and runs one line in it.
console_line() {
    [ -n "${console_at:-}" ] || {
        view_entry 11
        # A busy machine can take a while to lay the new dock out.
        for _ in $(seq 1 20); do
            import -window root "$WORK/console.png"
            console_at="$(python3 "$HERE/panel_row.py" "$WORK/console.png" input)" && break
            console_at=""
            sleep 0.5
        done
        [ -n "$console_at" ] || fail "no console input line"
    }
    xdotool mousemove $console_at click 1
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 20 "$1"
    xdotool key Return
}

# After user code on the board's first camera asked for a probe and went on
# to write the given file: the program lives, the probe's camera choice takes
# the other camera, which streams, and a statement typed into its console,
# shown anew, runs; the log holds no sanitizer report.
probe_then_other_camera() {
    await_written "$1" 30 || fail "the code that probes did not run to its end"
    probe_alive "after the code that probes"
    e2e_choose_camera 1
    probe_alive "after the other camera started"
    await_live_view after
    console_at=""
    console_line "open(r'$WORK/second.txt', 'w').write('x')"
    await_written "$WORK/second.txt" 30 || fail "the new camera's console took no statement"
    probe_alive "after the second statement"
    ! sanitizer_report > /dev/null || fail "a sanitizer report"
}

probe_alive() { kill -0 "$pid" 2> /dev/null || fail "the program ended $1"; }

# Succeeds once the file is there and written, waiting at most the given seconds.
await_written() {
    local end=$((SECONDS + $2))
    while [ $SECONDS -lt $end ]; do [ -s "$1" ] && return 0; sleep 0.2; done
    return 1
}

# Start-up choices: Re-Open; the wizard's Finish plays with Play on Start ticked.
e2e_play_demo() {
    wait_for "Startup Choices" || fail "no start-up choices"
    # A program just started, its files not yet in memory, can map the choices
    # before they take the keyboard.
    xdotool windowfocus --sync "$(xdotool search --name 'Startup Choices' | head -1)" 2> /dev/null || true
    sleep 0.5
    xdotool key Tab Tab Tab Tab space       # Probe, check box, Sensor..., File..., Re-Open
    e2e_finish_wizard
    shot_until playing playing || fail "while playing: $(cat "$WORK/check.txt")"
}

# The wizard's Finish, with "Play on Start" ticked. A busy machine can map
# the wizard before it takes the keyboard: Finish is pressed on the wizard
# itself, again if it is still up a while later.
e2e_finish_wizard() {
    wait_for "Startup Wizard" || fail "no wizard"
    local wizard
    wizard="$(xdotool search --name 'Startup Wizard' | head -1)"
    # On a loaded machine the wizard can take its focus late and miss a
    # Return; a run that went on with it still open sampled the wizard for
    # the live view.
    for _ in $(seq 1 10); do
        xdotool windowfocus --sync "$wizard" 2> /dev/null || true
        xdotool key Return
        for _ in $(seq 1 20); do xdotool search --name 'Startup Wizard' > /dev/null 2>&1 || return 0; sleep 0.2; done
    done
    fail "the wizard did not finish"
}

# After the probe at start: the camera of the given row of "Choose a Camera"
# (0 the first), then Finish.
e2e_choose_camera() {
    wait_for "Choose a Camera" || fail "no camera choice"
    local chooser
    chooser="$(xdotool search --name 'Choose a Camera' | head -1)"
    xdotool windowfocus "$chooser" 2> /dev/null || true
    sleep 0.3
    for _ in $(seq 1 "$1"); do xdotool key Down; done
    xdotool key Return
    e2e_finish_wizard
}

# Once the window of the given title is up: gives it the keyboard and types
# the text over the line that has it, then Return.
type_into() {
    wait_for "$1" || fail "no window \"$1\""
    xdotool windowfocus --sync "$(xdotool search --name "$1" | head -1)" 2> /dev/null || true
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
    xdotool key Return
}

# Screenshots the given name until the view shows a live image, for at most
# 30 s; fails with what the check saw.
await_live_view() {
    for _ in $(seq 1 60); do
        import -window root "$WORK/$1.png"
        # A dialog over the view has many levels too.
        if xdotool search --name 'Startup Wizard' > /dev/null 2>&1; then
            echo "the wizard is still open" > "$WORK/check.txt"
            sleep 0.5
            continue
        fi
        python3 "$HERE/view_mean.py" "$WORK/$1.png" bright > "$WORK/check.txt" && return 0
        sleep 0.5
    done
    fail "not streaming: $(cat "$WORK/check.txt")"
}

# View opens "Image Control" on its first page; sets dialog to its window,
# whose screenshot is kept as the given file after a check that it is not
# blank.
open_image_control() {
    xdotool search --name '^VistrelX$' windowfocus
    xdotool key alt+v                   # View: the enabled items down to Image Control
    sleep 0.5
    xdotool key Down Down Down Down Down
    sleep 0.3
    xdotool key Return
    wait_for '^Image Control$' || fail "no Image Control dialog"
    dialog="$(xdotool search --name '^Image Control$' | head -1)"
    sleep 0.5
    keep_window_shot "$dialog" "$1"
}

keep_window_shot() {
    import -window "$1" "$KEEP/$2"
    local colours
    colours="$(identify -format %k "$KEEP/$2")"
    [ "$colours" -gt 20 ] || fail "the screenshot $2 is blank ($colours colours)"
}

e2e_end() {
    kill $pid
    wait $pid 2> /dev/null || true
    echo "1 passed, 0 failed"
}
