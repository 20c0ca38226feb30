#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz/ with clang in build/fuzz and
# runs each on its seed corpus for SECONDS (default 60). Stops at the first
# finding and names the reproducer; the exit code is the result.
#   [VISTREL_FUZZ_OPT=-O0] scripts/fuzz.sh [SECONDS]
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
vistrel_refuse_folder checkout "$root" || exit 1
vistrel_install_deps $VISTREL_TEST_PACKAGES $VISTREL_FUZZ_PACKAGES

build="$root/build/fuzz"
# Line tables only: quick to build, and enough for the reports. CI, which
# runs each harness for a few seconds, builds at -O0 (VISTREL_FUZZ_OPT) to
# spend its time on the build it must check rather than on speed.
flags="-fsanitize=fuzzer-no-link ${VISTREL_FUZZ_OPT:--O1} -gline-tables-only"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DVISTREL_SANITIZE=ON -DVISTREL_TESTS=ON -DVISTREL_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzzers

fuzz="$build/tests/fuzz"
corpus="$build/corpus"
"$fuzz/fuzz_seeds" "$corpus" "$root/tests/data" "$root/data"
findings="$build/findings"
mkdir -p "$findings"
# Quoted for the checker, which ends a value at a blank, ':' or ','.
export LSAN_OPTIONS="suppressions=\"$root/tests/lsan.supp\""
for harness in "$fuzz"/fuzz_*; do
    name="$(basename "$harness")"
    [ "$name" = fuzz_seeds ] && continue
    mkdir -p "$corpus/$name"
    echo "== $name ($seconds s)"
    if ! "$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$findings/$name-" "$corpus/$name" >"$build/$name.log" 2>&1; then
        tail -n 40 "$build/$name.log"
        echo "FINDING in $name: reproducer $(ls -t "$findings/$name-"* 2>/dev/null | head -n 1)"
        echo "Run it again with: $harness <reproducer>"
        exit 1
    fi
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$build/$name.log" | tail -n 1 || true
done
echo "Every harness ran clean for $seconds s."
