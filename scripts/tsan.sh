#!/usr/bin/env bash
# Builds the threaded programs (devicelib, scripting, camera, app, colorpipe)
# and the soak with ThreadSanitizer in build/tsan and runs every test of
# each, the walks and a short soak among them, but for the scripting
# watchdog's tests and one preset wait beside a printing thread, which do
# not end under the checker: no list of thread tests to keep, so a test
# that starts a thread is checked the day it is written. Any report
# of the checker fails the run, as does a failed test; the exit code is the
# result.
#   [VISTREL_TSAN_JOBS=N] [VISTREL_SOAK_SECONDS=S] scripts/tsan.sh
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
# run PROGRAM [FILTER]: the program whole, or all but what the filter leaves out.
run() {
    local program="$1" filter="${2:-*}"
    echo "== $program $filter"
    if ! "$build/tests/$program/test_$program" --gtest_filter="$filter"; then
        echo "FAILED: $program" >&2
        failed=1
    fi
}

run devicelib
# The watchdog's tests leave a script spinning until the watchdog stops it;
# under the checker that stop does not come, and the run would never end.
run scripting '-Host/Watchdog.*:Host/WatchdogClock.*:HostRig.TheQuestionNamesTheTimeoutAndTheNextRunGoesOn:HostRig.ANestedRunIsAskedByItsOwnHostAndEndsWithoutAHang'
run camera
# A thread printing every millisecond beside a preset's delays keeps them
# from ending under the checker, as the watchdog's spinning scripts do.
run app '-PresetWaits.FiveDelaysLastTheirTimeBesideAThreadPrintingEveryMillisecond'
run colorpipe
run soak

if compgen -G "$logs/report*" >/dev/null; then
    echo "The thread checker reported (logs in $logs):" >&2
    grep -h -A3 "^WARNING: ThreadSanitizer" "$logs"/report* | head -40 >&2
    failed=1
fi
exit "$failed"
