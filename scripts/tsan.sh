#!/usr/bin/env bash
# Builds the threaded programs (devicelib, scripting, camera, app, colorpipe)
# and the soak with ThreadSanitizer in build/tsan and runs every test of
# each, the walks and a short soak among them, but for the scripting
# watchdog's tests, the console's stop of an endless statement (from the
# console and from its stop box's keys) and one
# preset wait beside a printing thread, which do not end under the checker:
# no list of thread tests to keep, so a test that starts a thread is checked
# the day it is written. Any report
# of the checker fails the run, as does a failed test; the exit code is the
# result.
#   [VISTREL_TSAN_JOBS=N] [VISTREL_TSAN_SHARDS=N] [VISTREL_SOAK_SECONDS=S] scripts/tsan.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
vistrel_refuse_folder checkout "$root" || exit 1
vistrel_install_deps $VISTREL_TEST_PACKAGES
vistrel_install_locales

build="$root/build/tsan"
jobs="${VISTREL_TSAN_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVISTREL_TSAN=ON -DVISTREL_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target test_devicelib test_scripting test_camera test_app test_colorpipe test_soak

# A report makes the program end non-zero even when its tests pass; the
# reports also land in one log per program, which the run names on failure.
logs="$build/tsan-logs"
rm -rf "$logs"
mkdir -p "$logs"
export QT_QPA_PLATFORM=offscreen LC_ALL=tr_TR.UTF-8
# The path quoted for the checker, which ends a value at a blank, ':' or ','.
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 log_path=\"$logs/report\""
export VISTREL_SOAK_SECONDS="${VISTREL_SOAK_SECONDS:-20}"

failed=0
shards="${VISTREL_TSAN_SHARDS:-$jobs}"
# run PROGRAM [FILTER]: the program whole, or all but what the filter leaves
# out, split into shards run side by side (the checker slows a test tenfold),
# each in the program's folder as ctest runs it; a failed shard shows its end.
run() {
    local program="$1" filter="${2:-*}" i pids=()
    echo "== $program $filter ($shards shards)"
    for ((i = 0; i < shards; i++)); do
        (cd "$build/tests/$program" &&
            GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i ./test_"$program" --gtest_filter="$filter") \
            > "$logs/$program.$i.out" 2>&1 &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        if wait "${pids[$i]}"; then
            grep -h "^\[  PASSED  \]" "$logs/$program.$i.out" || true
        else
            echo "FAILED: $program, shard $i of $shards ($logs/$program.$i.out):" >&2
            grep -h -A2 "Failure\|^\[  FAILED  \]" "$logs/$program.$i.out" | tail -30 >&2
            failed=1
        fi
    done
}

run devicelib
# The watchdog stops a spinning script by waking the interpreter's thread
# with a signal; the checker holds a signal back until that thread next
# enters checked code, which a script spinning in the interpreter never
# does: the watchdog's tests, and the console's stop of an endless
# statement, would wait out their own limits and fail.
run scripting '-Host/Watchdog.*:Host/WatchdogClock.*:HostRig.TheQuestionNamesTheTimeoutAndTheNextRunGoesOn:HostRig.ANestedRunIsAskedByItsOwnHostAndEndsWithoutAHang'
run camera
# The console's stop of an endless statement, from the console's own tests
# and from its stop box's keys, waits for the same signal as the watchdog's
# tests above. A thread printing every millisecond beside a preset's delays
# keeps them from ending under the checker, as the spinning scripts do.
run app '-ConsoleStop.*:Answers/StopBoxKeys.StopWhatTheBoxWasShownFor/*OnAStatement:PresetWaits.FiveDelaysLastTheirTimeBesideAThreadPrintingEveryMillisecond'
run colorpipe
run soak

if compgen -G "$logs/report*" >/dev/null; then
    echo "The thread checker reported (logs in $logs):" >&2
    grep -h -A3 "^WARNING: ThreadSanitizer" "$logs"/report* | head -40 >&2
    failed=1
fi
exit "$failed"
