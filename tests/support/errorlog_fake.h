// The device log as a test program sees it: a program that asks for it
// (vistrel_wrap_errorlog in its CMakeLists.txt) wraps the device library's
// log and keeps what was reported, from any thread; the list is read once
// the threads that log are done.
#pragma once

#include <string>
#include <vector>

struct LoggedError {
    int code;
    int severity;
    std::string text;
    std::string source;
    std::string function;
};

std::vector<LoggedError> &loggedErrors();
