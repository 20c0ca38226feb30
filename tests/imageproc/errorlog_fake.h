// The device log as the image-processing tests see it: the program wraps
// the device library's log and keeps what was reported.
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
