#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them. The exit code is the result.
#   scripts/test.sh [--release]
# With --release the tests are built as a user's program is, optimised and
# without the sanitizers, in build/release-test, and run the same way: a
# value left undefined, a test that takes an address for an identity or one
# that leaves state behind can pass under the sanitizers' allocator and
# fail there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
release=0
case "${1:-}" in
"") ;;
--release) release=1 ;;
*)
    echo "usage: scripts/test.sh [--release]" >&2
    exit 2
    ;;
esac
. "$root/scripts/deps.sh"
vistrel_refuse_folder checkout "$root" || exit 1
vistrel_install_deps $VISTREL_TEST_PACKAGES
vistrel_install_locales

# Line tables only (-g1): the sanitizers' reports name every file and line
# with them, and the full debug information of the default cost the build a
# tenth of its time and the links far more.
if ((release)); then
    build="$root/build/release-test"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_TESTS=ON \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
else
    build="$root/build/test"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVISTREL_SANITIZE=ON -DVISTREL_TESTS=ON \
        -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
fi
cmake --build "$build" -j "$(nproc)"
cd "$build"
# Every test is locale-free: the program reads and writes numbers, and
# compares names, the same in every locale, and the tests that compare
# locales switch it themselves. So the suite runs once, under Turkish: it
# writes a decimal comma, and its 'I' is not the capital of 'i', so that a
# conversion or a case fold that follows the user's locale shows there.
# Each program runs whole, in one process and in a shuffled order (see
# vistrel_test in cmake/VistrelBuild.cmake).
LC_ALL=tr_TR.UTF-8 ctest --output-on-failure --no-tests=error -j "$(nproc)"
