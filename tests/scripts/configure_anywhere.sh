#!/usr/bin/env bash
# A user clones wherever suits them: a copy of the tree in a folder whose
# name holds '+', '$', '^', '*', '?', blanks, brackets, parentheses and
# letters beyond ASCII configures, and its check that every target compiles
# with the names guard still stops a target that does not. ('|' is left out:
# cmake's own compiler checks fail under it.)
# configure_anywhere.sh <source tree> <its build folder> <cmake> <generator>
set -u
root="$1"
binary="$2"
cmake="$3"
generator="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"

copy="$work/c++ [x] (1)+$^*? Çalışma ünü/vistrelx"
mkdir -p "$copy"
# The tree as a clone holds it: no history, no build output.
(cd "$root" && tar -c --exclude=./.git --exclude=./build --exclude=./build-* \
    --exclude="./${binary#"$root"/}" .) | tar -x -C "$copy"
build="$copy/build/test"

# configure <name>: its exit code; output in $work/<name>.out.
configure() {
    "$cmake" -S "$copy" -B "$build" -G "$generator" -DVISTREL_TESTS=ON >"$work/$1.out" 2>&1
}

configure guarded
expect "the copy configures" test $? -eq 0
expect "the configured tree names the copy's folder" grep -qF "$copy" "$build/CMakeCache.txt"

echo 'add_library(unguarded OBJECT ${sources})' >>"$copy/simboard/CMakeLists.txt"
configure unguarded
expect "a target without the names guard stops configuring" test $? -ne 0
expect "the stop names the target" \
    grep -q "simboard: target unguarded compiles without vistrel_names_guard" "$work/unguarded.out"

if [ "$failures" -ne 0 ]; then
    for out in "$work"/*.out; do
        echo "--- $(basename "$out" .out):"
        grep -v '^-- ' "$out"
    done
fi
checks_end
