#!/usr/bin/env bash
# The real program under a virtual screen. Console statements wait for a
# script's thread, by joining it or taking from a queue it fills, while the
# thread reads an option, or runs a preset whose PROMPT asks the user: the
# option is read without the window, the choice comes up while the statement
# waits and Return answers it, each statement ends and leaves its mark, and
# the console takes the next statement.
# Usage: thread_waits.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare
cat > "$work/asks.ini" <<'INI'
[Asks]
PROMPT="Which one?","One",LOAD=One
[One]
LOG="one"
INI
cat > "$work/drive.sh" <<'DRIVE'
# Waits a minute at most for the file, which a statement writes as it ends.
await_file() {
    for _ in $(seq 1 300); do [ -e "$1" ] && return 0; sleep 0.2; done
    return 1
}

console_line "import threading, queue, vistrel, apbase; t = threading.Thread(target=lambda: vistrel.getoption('Format Address')); t.start(); t.join(); open(r'$WORK/read.txt', 'w').write('x')"
await_file "$WORK/read.txt" || fail "a statement joining a thread that reads an option never ended"

console_line "q = queue.Queue(); threading.Thread(target=lambda: q.put(apbase.load_preset(r'$WORK/asks.ini', 'Asks'))).start(); open(r'$WORK/asked.txt', 'w').write(repr(q.get()))"
wait_for '^Configuration Selection$' || fail "no choice while the statement waits for its thread"
choice="$(xdotool search --name '^Configuration Selection$' | head -1)"
# Return reaches the dialog once it has the keyboard; again while it stays.
for _ in $(seq 1 30); do
    xdotool windowfocus --sync "$choice" 2> /dev/null || true
    xdotool key Return
    sleep 1
    xdotool search --name '^Configuration Selection$' > /dev/null 2>&1 || break
done
await_file "$WORK/asked.txt" || fail "a statement waiting for a thread's preset never ended"
[ "$(cat "$WORK/asked.txt")" = "True" ] || fail "the thread's preset answered $(cat "$WORK/asked.txt")"

console_line "open(r'$WORK/after.txt', 'w').write('x')"
await_file "$WORK/after.txt" || fail "the console took no statement after the waits"
DRIVE
e2e_drive "$work/drive.sh"
