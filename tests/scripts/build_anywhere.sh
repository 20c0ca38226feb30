#!/usr/bin/env bash
# A user clones wherever suits them. A copy of the tree in a folder whose
# name holds blanks, a tab, brackets (as many '[' as ']', in either order),
# braces, parentheses, quotes, '+', '^', '*', '?', '&', '%', '!', '=', ':',
# ',', '@', '~' and letters beyond ASCII builds every target whose step runs
# a command (the state tables, the resource bundles, the demonstration
# board's data home) and a test program, which passes there as
# scripts/test.sh runs it; its check that every target compiles with the
# names guard still stops a target that does not. A folder whose path holds
# a character the build cannot pass on, or a byte that is not UTF-8, is
# refused, with the character and the folder named (such a byte written as
# \xHH): by the two set-up commands before CMake runs, and at configure
# time.
# build_anywhere.sh <source tree> <its build folder> <cmake> <ctest> <generator>
set -u
root="$1"
binary="$2"
cmake="$3"
ctest="$4"
generator="$5"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"

folder="$work/c++ [x] ]y[ (1)+^*?'&%!{a,b}=:@~\`	-Çalışma ünü"
copy="$folder/vistrelx"
mkdir -p "$copy"
# The tree as a clone holds it: no history, no build output.
(cd "$root" && tar -c --exclude=./.git --exclude=./build --exclude=./build-* \
    --exclude="./${binary#"$root"/}" .) | tar -x -C "$copy"
build="$copy/build/test"

# configure <name> <source> <build>: its exit code; output in $work/<name>.out.
configure() {
    "$cmake" -S "$2" -B "$3" -G "$generator" -DVISTREL_TESTS=ON -DVISTREL_SANITIZE=ON >"$work/$1.out" 2>&1
}

configure copy "$copy" "$build"
expect "the copy configures" test $? -eq 0
expect "the configured tree names the copy's folder" grep -qF "$copy" "$build/CMakeCache.txt"

# The sanitizers as scripts/test.sh builds: the test program reads its
# checkers' options, which hold the checkout's path, at start.
"$cmake" --build "$build" --target colorpipe_states app_resources demoboard_home demoboard test_devicelib \
    >"$work/build.out" 2>&1
expect "the steps that run commands and a test program build" test $? -eq 0
expect "the state tables are generated" test -s "$build/generated/colorpipe/colorpipe_states.cpp"
for bundle in vistrelx sensorcontrol vistrel; do
    expect "the resource bundle $bundle is generated" test -s "$build/app/qrc_$bundle.cpp"
done
expect "the board's data home links the demo's descriptions" test -f "$build/demo_home/sensor_data/NV1890-demo.sdat"
expect "the board's plug-in is in the data home" test -f "$build/demo_home/Plugins/demoboard.so"
(cd "$build" && "$ctest" -R '^test_devicelib\.' --output-on-failure --no-tests=error) >"$work/test.out" 2>&1
expect "the test program passes under ctest" test $? -eq 0

# refused <name> <character's name> <kind> <source> <build> [<the folder
# as the message shows it>]: configuring stops before any build file is
# written, naming the character and the folder.
refused() {
    local folder="$4"
    [ "$3" = build ] && folder="$5"
    folder="${6:-$folder}"
    configure "$1" "$4" "$5"
    expect "$1: configuring stops" test $? -ne 0
    expect "$1: nothing is generated" test ! -e "$5/build.ninja"
    # CMake wraps its message at blanks: both read as one line.
    local said wanted
    said="$(tr '\n' ' ' <"$work/$1.out" | tr -s ' ')"
    wanted="$(printf 'The %s folder "%s" holds %s, which the build cannot pass on' "$3" "$folder" "$2" |
        tr '\n' ' ' | tr -s ' ')"
    expect "$1: the message names the character and the $3 folder" grep -qF -- "$wanted" <<<"$said"
}

# Stubs in front of the system's tools: a set-up command that went past its
# check would install or configure, and is seen to.
stub="$work/stub"
mkdir -p "$stub"
for tool in cmake apt-get sudo localedef; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/ran"\nexit 3\n' "$tool" "$stub" >"$stub/$tool"
    chmod +x "$stub/$tool"
done

# holds <file> <text>: the file holds the text, line breaks and all.
holds() { [[ "$(cat "$1")" == *"$2"* ]]; }

# scripts_refuse <name> <checkout> <character's name> [<the checkout as
# the message shows it>]: each set-up command stops before anything runs,
# naming the character and the checkout.
scripts_refuse() {
    local script wanted
    wanted="$(printf 'The checkout folder "%s" holds %s, which the build cannot pass on' "${4:-$2}" "$3")"
    for script in run.sh test.sh; do
        rm -f "$stub/ran"
        PATH="$stub:$PATH" bash "$2/scripts/$script" >"$work/$1-$script.out" 2>&1
        expect "$1: $script stops" test $? -ne 0
        expect "$1: $script installs and configures nothing" test ! -e "$stub/ran"
        expect "$1: $script names the character and the checkout" holds "$work/$1-$script.out" "$wanted"
    done
}

# refused_checkout <name> <in the folder's name> <the character's name>
# [scripts|both [<in the folder's name as the message shows it>]]: the copy
# moved into a folder so named is refused by the set-up commands and, unless
# "scripts" is given, by configuring; then moved back.
refused_checkout() {
    local moved="$work/$1 $2/vistrelx"
    local shown="$work/$1 ${5:-$2}/vistrelx"
    mkdir -p "$(dirname "$moved")"
    mv "$copy" "$moved"
    scripts_refuse "$1" "$moved" "$3" "$shown"
    if [ "${4:-}" != scripts ]; then
        refused "$1" "$3" checkout "$moved" "$moved/build/refused" "$shown"
        # CMake keeps the cache of even a refused configure, which names the folder.
        rm -rf "$moved/build/refused"
    fi
    mv "$moved" "$copy"
}

for script in run.sh test.sh; do
    rm -f "$stub/ran"
    PATH="$stub:$PATH" bash "$copy/scripts/$script" >"$work/copy-$script.out" 2>&1
    expect "$script in the copy's folder goes on to configure" holds "$stub/ran" "cmake -S $copy "
done
refused_checkout semicolon ';' '";"'
refused_checkout pipe '|' '"|"'
refused_checkout quote '"' '"""'
refused_checkout hash '#' '"#"'
refused_checkout angle '<>' '"<"'
refused_checkout dollar '$x' '"$"'
refused_checkout newline $'line\nbreak' 'a line break'
refused_checkout open-bracket 'open[' 'a "[" that no "]" closes'
refused_checkout close-bracket 'close]' 'a "]" that no "[" opens'
# CMake reads a '\' on its command line as a '/': configuring by hand there
# reaches another folder (or none) before any check of ours can run.
refused_checkout backslash 'back\slash' '"\"' scripts
# Qt's code generator finds no header under a path that is not UTF-8 (here
# Latin-1), and the build would stop there after many minutes.
refused_checkout latin1 $'l\xe4rger' 'a byte that is not UTF-8 (0xE4)' both 'l\xE4rger'
refused build-semicolon '";"' build "$copy" "$work/semi;colon/build"
refused build-newline "a line break" build "$copy" "$work/line
break/build"
refused build-bracket 'a "[" that no "]" closes' build "$copy" "$work/open[bracket/build"
refused build-latin1 'a byte that is not UTF-8 (0xF6)' build "$copy" "$work/h"$'\xf6'"he/build" \
    "$work/h\xF6he/build"

echo 'add_library(unguarded OBJECT ${sources})' >>"$copy/simboard/CMakeLists.txt"
configure unguarded "$copy" "$build"
expect "a target without the names guard stops configuring" test $? -ne 0
expect "the stop names the target" \
    grep -q "simboard: target unguarded compiles without vistrel_names_guard" "$work/unguarded.out"

if [ "$failures" -ne 0 ]; then
    for out in "$work"/*.out; do
        echo "--- $(basename "$out" .out):"
        grep -v '^-- ' "$out" | tail -n 40
    done
fi
checks_end
