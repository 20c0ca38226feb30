#!/usr/bin/env bash
# The install step of the two set-up commands, with id, sudo, dpkg-query,
# apt-get and cmake stubbed on PATH: what it asks about, what it prints and
# what it runs, as root, as a user with sudo and as a user without.
set -u
root="$1"
. "$root/scripts/deps.sh"
stub="$(mktemp -d)"
trap 'rm -rf "$stub"' EXIT
. "$(dirname "$0")/checks.sh"
not() { ! "$@"; }

for tool in dirname grep cat; do
    ln -s "$(command -v "$tool")" "$stub/$tool"
done
mkdir "$stub/sudo_bin"
write_stub() {
    printf '#!/bin/bash\n%s\n' "$2" >"$1"
    chmod +x "$1"
}
write_stub "$stub/id" 'echo "$STUB_UID"'
write_stub "$stub/dpkg-query" "echo \"\${@: -1}\" >>\"$stub/queried\"
case \" \$STUB_INSTALLED \" in *\" \${@: -1} \"*) printf 'install ok installed' ;; *) exit 1 ;; esac"
write_stub "$stub/apt-get" "echo \"apt-get \$*\" >>\"$stub/ran\""
# The build itself is not under test: the stub stops the command there.
write_stub "$stub/cmake" "echo \"cmake \$*\" >>\"$stub/ran\"; exit 3"
# The machine has the locales named in STUB_LOCALES, and a long list after them
# as a real one has, written once a reader could have stopped reading;
# localedef records what it would generate.
write_stub "$stub/locale" 'for l in $STUB_LOCALES; do echo "$l"; done; sleep 0.2; for i in {1..2000}; do echo "xx_XX$i.utf8"; done'
write_stub "$stub/localedef" "echo \"localedef \$*\" >>\"$stub/ran\""
write_stub "$stub/sudo_bin/sudo" "echo \"sudo \$*\" >>\"$stub/ran\"; \"\$@\""

program="$(echo $VISTREL_PACKAGES)"
program_but_qt="${program/qt6-base-dev /}"

# run <script> <uid> <installed> [with-sudo]: its exit code; output in $stub/out.
run() {
    rm -f "$stub/ran" "$stub/queried"
    local path="$stub"
    [ "${4:-}" = sudo ] && path="$stub:$stub/sudo_bin"
    PATH="$path" STUB_UID="$2" STUB_INSTALLED="$3" STUB_LOCALES="${STUB_LOCALES-C.utf8}" /bin/bash "$root/scripts/$1" >"$stub/out" 2>&1
}
ran() { cat "$stub/ran" 2>/dev/null; }

out() { cat "$stub/out"; }
asked_for_test_packages() { grep -q "libgtest-dev\|libgmock-dev\|libbenchmark-dev" "$stub/queried"; }

run run.sh 1000 "$program_but_qt"
expect "no root, no sudo: run.sh stops" test $? -ne 0
expect "no root, no sudo: the install line names the missing package" \
    grep -q "apt-get update && apt-get install -y --no-install-recommends qt6-base-dev$" "$stub/out"
expect "no root, no sudo: nothing is run" test -z "$(ran)"
expect "run.sh asks only for the program's packages" not asked_for_test_packages

run run.sh 1000 "$program_but_qt" sudo
expect "user with sudo: apt-get runs through sudo" test "$(ran | grep -c '^sudo apt-get')" -eq 2
expect "user with sudo: the missing package is installed" grep -q "^apt-get install.* qt6-base-dev$" "$stub/ran"

run run.sh 0 "$program"
expect "nothing missing: apt-get does not run" not grep -q "apt-get" "$stub/ran"
expect "nothing missing: run.sh goes on to build" grep -q "^cmake .*-DCMAKE_BUILD_TYPE=Release" "$stub/ran"

run test.sh 0 "$program"
expect "test.sh installs the test packages" \
    grep -q "^apt-get install.* libgtest-dev libgmock-dev libbenchmark-dev" "$stub/ran"

expect "test.sh generates the locales it runs under" \
    test "$(grep -c '^localedef -i \(de_DE\|fr_FR\|tr_TR\|ps_AF\|dz_BT\) -f UTF-8 \(de_DE\|fr_FR\|tr_TR\|ps_AF\|dz_BT\).UTF-8$' "$stub/ran")" -eq 5
expect "run.sh generates no locale" not grep -q "^localedef" <(run run.sh 0 "$program"; ran)

STUB_LOCALES="C.utf8 de_DE.utf8 fr_FR.utf8 tr_TR.utf8 ps_AF.utf8 dz_BT.utf8" run test.sh 0 "$program"
expect "locales there: none is generated" not grep -q "localedef" "$stub/ran"

STUB_LOCALES="C.utf8" run test.sh 1000 "$program $(echo $VISTREL_TEST_PACKAGES)"
expect "no root, no sudo, no locales: test.sh stops" test $? -ne 0
expect "no root, no sudo: the line to generate the locale is printed" \
    grep -q "^    localedef -i de_DE -f UTF-8 de_DE.UTF-8$" "$stub/out"

[ "$failures" -eq 0 ] || { echo "--- last output:"; out; }
checks_end
