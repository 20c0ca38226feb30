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
e2e_choose_camera 0
await_live_view before
console_line "import vistrel; vistrel.command(vistrel.ID_FILE_PROBEFORDEVICES); open(r'$WORK/first.txt', 'w').write('x')"
probe_then_other_camera "$WORK/first.txt"
DRIVE
e2e_drive "$work/drive.sh" probe
