// Runs an installed file checker (no shell in between) and captures what it
// prints. A missing checker skips the test, except under CI=true, where it
// fails: the test machine is meant to have every checker installed.
#pragma once

#include <string>
#include <vector>

struct CheckerRun {
    bool found = false; // the program exists on PATH
    int status = -1;    // its exit status
    std::string output; // standard output and error together
};

CheckerRun run_checker(const std::string &program, const std::vector<std::string> &args);
// False, with the test failed, under CI=true.
bool checker_missing_allowed(const std::string &program);

#define REQUIRE_CHECKER(run, program)                                                                                  \
    do {                                                                                                               \
        if (!(run).found) {                                                                                            \
            if (checker_missing_allowed(program))                                                                      \
                GTEST_SKIP() << (program) << " is not installed";                                                      \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)
