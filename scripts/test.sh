#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them. The exit code is the result.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
vistrel_refuse_folder checkout "$root" || exit 1
vistrel_install_deps $VISTREL_TEST_PACKAGES
vistrel_install_locales

build="$root/build/test"
# Line tables only (-g1): the sanitizers' reports name every file and line
# with them, and the full debug information of the default cost the build a
# tenth of its time and the links far more.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVISTREL_SANITIZE=ON -DVISTREL_TESTS=ON \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
cmake --build "$build" -j "$(nproc)"
cd "$build"
# Every test is locale-free: the program reads and writes numbers, and
# compares names, the same in every locale, and the tests that compare
# locales switch it themselves. So the suite runs once, under Turkish: it
# writes a decimal comma, and its 'I' is not the capital of 'i', so that a
# conversion or a case fold that follows the user's locale shows there.
LC_ALL=tr_TR.UTF-8 ctest --output-on-failure --no-tests=error -j "$(nproc)"
