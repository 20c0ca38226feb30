#!/usr/bin/env bash
# The real program's command line, without a screen: help and version are
# printed and the program ends (no platform is needed for them); an
# argument the program does not take is refused with the usage, also where
# no screen could be opened; Qt's own options are left to Qt and still
# start the window.
# Usage: command_line.sh <vistrelx> <data home>
set -uo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" MI_HOME="$2" ASAN_OPTIONS=detect_leaks=0
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
failed=0

# expect <exit code> <stdout|stderr> <text it holds> <arguments...>
expect() {
    local code="$1" stream="$2" text="$3"
    shift 3
    timeout 30 "$program" "$@" > "$work/stdout" 2> "$work/stderr"
    local got=$?
    if [ "$got" -ne "$code" ] || ! grep -qF -- "$text" "$work/$stream"; then
        echo "FAILED: '$*' ended with $got (wanted $code with \"$text\" on $stream)"
        head -5 "$work/stdout" "$work/stderr"
        failed=1
    fi
}

expect 0 stdout "Usage: vistrelx" --help
expect 0 stdout "Usage: vistrelx" -h
expect 0 stdout "VistrelX 4.5.0.0" --version
expect 0 stdout "Usage: vistrelx" -platform offscreen --frobnicate --help
expect 2 stderr 'unknown argument "--frobnicate"' -platform offscreen --frobnicate
expect 2 stderr "Usage: vistrelx" -platform offscreen --frobnicate
expect 2 stderr 'unknown argument "picture.raw"' -platform offscreen picture.raw
# Refused before any screen is needed, past Qt's own options and their values.
expect 2 stderr 'unknown argument "--frobnicate"' --frobnicate
expect 2 stderr "Usage: vistrelx" picture.raw
expect 2 stderr 'unknown argument "picture.raw"' -style fusion --reverse -qwindowtitle Bench picture.raw
expect 2 stderr 'unknown argument "-frobnicate"' -style=fusion --platform xcb -frobnicate
# Qt's option that takes a value, given none: refused before Qt would take
# it and abort for want of a screen.
for option in -platform --platform -style -qwindowgeometry -display; do
    expect 2 stderr "Usage: vistrelx" $option
    expect 2 stderr "option \"$option\" needs a value" -reverse $option
done

# Qt's option alone: the window starts and keeps running.
"$program" -platform offscreen > "$work/stdout" 2> "$work/stderr" &
pid=$!
sleep 3
if kill -0 $pid 2> /dev/null; then
    kill $pid
    wait $pid 2> /dev/null
else
    echo "FAILED: '-platform offscreen' did not start the window"
    head -5 "$work/stderr"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "command line: all passed"
exit $failed
