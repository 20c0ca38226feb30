#!/usr/bin/env bash
# Every script of the tree that sources scripts/deps.sh runs its first step
# under the shell its own first line names, as a user starting it by its
# path gets: it reads deps.sh, takes its checks and its install step, and
# goes on to its first build command, which a stub answers and stops.
# first_line.sh <source tree>
set -u
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"

# Everything is installed and every locale generated; cmake is where each
# script's own work would begin.
stub="$work/stub"
mkdir -p "$stub"
write_stub() {
    printf '#!/bin/sh\n%s\n' "$2" >"$stub/$1"
    chmod +x "$stub/$1"
}
write_stub dpkg-query "printf 'install ok installed'"
write_stub locale 'for l in de_DE fr_FR tr_TR ps_AF dz_BT; do echo "$l.utf8"; done'
for tool in cmake apt-get sudo localedef; do
    write_stub "$tool" "echo \"$tool \$*\" >>\"$work/ran\"; exit 3"
done

scripts=()
while IFS= read -r -d '' script; do
    scripts+=("$script")
done < <(cd "$root" && grep -rlZ --include='*.sh' --exclude-dir=tests --exclude-dir=build --exclude-dir=.git \
    'scripts/deps\.sh"' .)
expect "scripts that source deps.sh are found" test "${#scripts[@]}" -ge 5

for script in "${scripts[@]}"; do
    script="${script#./}"
    [ "$script" = scripts/deps.sh ] && continue
    read -r first <"$root/$script"
    expect "$script: its first line names a shell" test "${first:0:2}" = '#!'
    # The first line's words, as the kernel passes them: the interpreter
    # and at most one argument.
    read -r interpreter argument <<<"${first#\#!}"
    rm -f "$work/ran"
    (cd "$work" && PATH="$stub:$PATH" "$interpreter" ${argument:+"$argument"} "$root/$script" \
        >"$work/out" 2>&1)
    status=$?
    expect "$script: stops at the stubbed build, not before (exit $status: $(tail -n 3 "$work/out"))" \
        test "$status" -eq 3
    expect "$script: its first build command is cmake" grep -qs '^cmake ' "$work/ran"
done
checks_end
