/*
 * Keeps each reported error in one function-local static list, storing null strings as empty and
 * returning the code unchanged.
 */
#include "errorlog_fake.h"

#include "devicelib/mi_errors.h"

std::vector<LoggedError> &loggedErrors()
{
    static std::vector<LoggedError> errors;
    return errors;
}

int mi_Errorlog(int code, int severity, const char *text, const char *file, const char *function, int)
{
    loggedErrors().push_back({code, severity, text ? text : "", file ? file : "", function ? function : ""});
    return code;
}
