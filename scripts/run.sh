#!/usr/bin/env bash
# Installs what is missing, builds a Release and starts VistrelX with the
# demo data home, as the build lays it out with the demonstration board's
# plug-in in its Plugins folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
vistrel_refuse_folder checkout "$root" || exit 1
vistrel_install_deps

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target vistrelx demoboard
export MI_HOME="$build/demo_home"
exec "$build/app/vistrelx" "$@"
