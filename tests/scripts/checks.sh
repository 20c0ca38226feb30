# Counted checks of the script tests, sourced by each: expect runs one,
# checks_end prints the count and answers whether every one passed.
checks=0
failures=0
# expect <what> <command...>: one check, counted.
expect() {
    local what="$1"
    shift
    checks=$((checks + 1))
    if ! "$@"; then
        echo "FAIL: $what"
        failures=$((failures + 1))
    fi
}
checks_end() {
    echo "$((checks - failures)) passed, $failures failed"
    [ "$failures" -eq 0 ]
}
