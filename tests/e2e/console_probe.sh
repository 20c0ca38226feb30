#!/usr/bin/env bash
# The real program under a virtual screen on the demonstration board. A
# console statement probes for devices and writes a file after the probe
# command; the other board camera is chosen, and a second statement typed in
# the new camera's console runs. The program lives and answers throughout,
# with no sanitizer report.
# Usage: console_probe.sh <vistrelx> <data home with the board>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare
e2e_probe_at_start
cat > "$work/drive.sh" <<'DRIVE'
alive() { kill -0 "$pid" 2> /dev/null || fail "the program ended $1"; }

e2e_choose_camera 0
await_live_view before
console_line "import vistrel; vistrel.command(vistrel.ID_FILE_PROBEFORDEVICES); open(r'$WORK/first.txt', 'w').write('x')"
await_written "$WORK/first.txt" 20 || fail "the probing statement did not run to its end"
alive "after the probing statement"
# The probe follows the statement: the other camera is chosen.
e2e_choose_camera 1
alive "after the other camera started"
await_live_view after
# The new camera's console, shown anew.
console_at=""
console_line "open(r'$WORK/second.txt', 'w').write('x')"
await_written "$WORK/second.txt" 20 || fail "the new console took no statement"
alive "after the second statement"
! grep -q "ERROR: AddressSanitizer\|runtime error:" "$WORK/program.log" || fail "a sanitizer report: $(grep -m1 -A3 'ERROR\|runtime error' "$WORK/program.log")"
DRIVE
e2e_drive "$work/drive.sh" probe
