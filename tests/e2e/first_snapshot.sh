#!/usr/bin/env bash
# The real program under a virtual screen, driven by keys alone, from a
# fresh settings store in a home without a documents folder: with the demo
# playing, the first File ▸ Snapshot ▸ Snapshot writes the demo's raw still
# and its description into the default capture folder, made for it, under
# the default name; the next Snapshot ends the still and the stream goes on.
# Usage: first_snapshot.sh <vistrelx> <data home>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
home="$2"
source "$here/common.sh"
e2e_prepare

cat > "$work/drive.sh" <<'DRIVE'
snapshot_command
await_first_still
bytes="$(stat -c %s "$folder/capture0000.raw")"
[ "$bytes" = 153600 ] || fail "the raw still holds $bytes bytes, not 320 x 240 x 2"
snapshot_command
shot_until live playing || fail "after the second Snapshot: $(cat "$WORK/check.txt")"
console_line "open('$WORK/capture.txt', 'w').write(str(apbase.getstate('Capture State')))"
for _ in $(seq 1 20); do [ -s "$WORK/capture.txt" ] && break; sleep 0.3; done
[ "$(cat "$WORK/capture.txt" 2> /dev/null)" = "0" ] || fail "capture state $(cat "$WORK/capture.txt" 2> /dev/null)"
DRIVE
e2e_drive "$work/drive.sh"
